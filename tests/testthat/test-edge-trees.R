# Edge trees on a scratch 100000-slot array, through the exported tree operations.

slots <- function(...) native("kvt_tree_slots", as.integer(c(...)))
printed <- function(name, x) capture.output(invisible(native(name, as.integer(x))))
fields <- function(value, parent, left, right)
  matrix(as.integer(c(value, parent, left, right)), ncol = 4)

test_that("insertion fills the root first, then pool slots from the counter", {
  native("kvt_tree_reset", 10L)
  expect_identical(native("kvt_tree_add", c(1L, 1L, 1L), c(5L, 3L, 8L)), c(11L, 12L, 13L))
  expect_identical(slots(1, 11, 12), fields(c(5, 3, 8), c(0, 1, 1), c(11, 0, 0), c(12, 0, 0)))
  # Equal values go right; search finds the first match on the path.
  native("kvt_tree_add", 1L, 5L)
  expect_identical(slots(13), fields(5, 12, 0, 0))
  expect_identical(slots(12)[3], 13L)
  expect_identical(native("kvt_tree_search", 1L, 5L), 1L)
  expect_identical(native("kvt_tree_search", 1L, 8L), 12L)
  expect_identical(native("kvt_tree_search", 1L, 4L), 0L)
  expect_identical(native("kvt_tree_search", 0L, 5L), 0L)
  expect_identical(native("kvt_tree_search", 2L, 5L), 0L)
  expect_identical(native("kvt_tree_minimum", 1L), 11L)
  expect_identical(native("kvt_tree_successor", 11L), 1L)
  expect_identical(native("kvt_tree_successor", 1L), 13L)
  expect_identical(native("kvt_tree_successor", 13L), 12L)
  expect_identical(native("kvt_tree_successor", 12L), 0L)
})

test_that("deletion unlinks the right slot in each case and moves the counter down", {
  # 5 at the root (1), 3 at 11, 8 at 12, 7 at 13, 9 at 14, 6 at 15.
  setup <- function() {
    native("kvt_tree_reset", 10L)
    native("kvt_tree_add", rep(1L, 6), c(5L, 3L, 8L, 7L, 9L, 6L))
  }
  setup()
  expect_identical(native("kvt_tree_delete", 1L, 4L), 0L)
  expect_identical(native("kvt_tree_counter"), 16L)
  # Two children: the successor's slot (9 at 14) is freed, 8's slot takes 9.
  expect_identical(native("kvt_tree_delete", 1L, 8L), 1L)
  expect_identical(slots(12, 14), fields(c(9, 0), c(1, 12), c(13, 0), c(0, 0)))
  expect_identical(native("kvt_tree_counter"), 14L)
  # The freed slot below the counter is taken next; the scan then skips slot 15.
  expect_identical(native("kvt_tree_add", 1L, 10L), 16L)
  expect_identical(slots(12, 14), fields(c(9, 10), c(1, 12), c(13, 0), c(14, 0)))
  # A leaf.
  setup()
  expect_identical(native("kvt_tree_delete", 1L, 3L), 1L)
  expect_identical(slots(1, 11)[, 3], c(0L, 0L))
  expect_identical(native("kvt_tree_counter"), 11L)
  # The root with two children hands the work to its successor (6 at 15).
  setup()
  expect_identical(native("kvt_tree_delete", 1L, 5L), 1L)
  expect_identical(slots(1, 13), fields(c(6, 7), c(0, 12), c(11, 0), c(12, 0)))
  expect_identical(native("kvt_tree_counter"), 15L)
  # A root with exactly one child: the child moves up, its slot is freed.
  native("kvt_tree_reset", 10L)
  native("kvt_tree_add", rep(2L, 3), c(5L, 8L, 7L))
  expect_identical(native("kvt_tree_delete", 2L, 5L), 1L)
  expect_identical(slots(2, 12), fields(c(8, 7), c(0, 2), c(12, 0), c(0, 0)))
  expect_identical(native("kvt_tree_counter"), 11L)
  # The only value: an empty root, counter untouched.
  native("kvt_tree_reset", 10L)
  native("kvt_tree_add", c(3L, 4L), c(9L, 1L))
  native("kvt_tree_add", 4L, 2L)
  expect_identical(native("kvt_tree_delete", 3L, 9L), 1L)
  expect_identical(slots(3), fields(0, 0, 0, 0))
  expect_identical(native("kvt_tree_counter"), 12L)
  expect_identical(native("kvt_tree_delete", 3L, 9L), 0L)
})

test_that("the pool ends at slot 99999 and a full pool refuses insertions", {
  expect_identical(native("kvt_tree_fill", 10L), 99989L)
  expect_identical(native("kvt_tree_counter"), 100000L)
  expect_identical(slots(99999)[1] != 0L, TRUE)
  # Refused: no slot is written and the counter stays.
  before <- slots(1:10)
  expect_identical(native("kvt_tree_add", 1L, 7L), 100000L)
  expect_identical(slots(1:10), before)
  expect_identical(native("kvt_tree_search", 1L, 7L), 0L)
  # An empty root still takes its first value without a pool slot.
  v <- slots(1)[1]
  expect_identical(native("kvt_tree_delete", 1L, v), 1L)
  freed <- native("kvt_tree_counter")
  expect_lt(freed, 100000L)
  expect_identical(native("kvt_tree_add", 1L, 7L), 100000L)
  expect_identical(slots(freed)[1], 7L)
})

test_that("the printing aids print their fixed formats", {
  native("kvt_tree_reset", 10L)
  expect_identical(printed("kvt_tree_walk", 1), " 0 ")
  expect_identical(printed("kvt_tree_walk", 0), character())
  native("kvt_tree_add", rep(1L, 6), c(5L, 3L, 8L, 7L, 9L, 6L))
  expect_identical(printed("kvt_tree_walk", 1), " 3  5  6  7  8  9 ")
  expect_identical(printed("kvt_tree_walk", 12), " 6  7  8  9 ")
  expect_identical(printed("kvt_tree_print", 12),
                   c("Edge structure [12]:", "\t.value=8", "\t.parent=1", "\t.left=13",
                     "\t.right=14"))
})

test_that("random inserts and deletes keep every tree invariant (model check)", {
  for (case in list(c(1, 4000, 3, 20), c(2, 4000, 20, 1000), c(3, 3000, 1, 6))) {
    expect_identical(native("kvt_tree_model_check", as.integer(case[1]), as.integer(case[2]),
                            as.integer(case[3]), as.integer(case[4])), "")
  }
})

# The pool gives a job fewer helpers while the machine has no idle core; the suite
# must exercise the helpers each test asks for, whatever else runs on the machine.
Sys.setenv(KORVANE_THREAD_LOAD = "ignore")

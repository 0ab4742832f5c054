# The samplers run four chains by default; the suite runs one unless a test asks for
# more, so the single-chain tests keep their results and their time.
options(korvane.chains = 1)

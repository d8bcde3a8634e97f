"""The benchmarks of quorvanelle. The Python ones run from the repository root as modules,
`python3 -m bench.compare` and so on (bench/run.sh does that), and share the servers, the test
user and the release writer of the end-to-end suite (e2e/fixtures, e2e/release.py)."""

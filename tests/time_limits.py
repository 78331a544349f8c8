# Fails when a test of the suite has no time limit: one without would hang
# the run until CI's own limit instead of failing with its name. Reads
# `ctest --show-only=json-v1` of the build tree on standard input. The
# stand-ins of test binaries not built yet are skipped: they fail anyway.
import json
import sys

tests = [t for t in json.load(sys.stdin)["tests"] if not t["name"].endswith("_NOT_BUILT")]
unlimited = [
    t["name"] for t in tests if not any(p["name"] == "TIMEOUT" and p["value"] > 0 for p in t.get("properties", []))
]
for name in unlimited:
    print("no time limit:", name)
print(f"{len(unlimited)} of {len(tests)} tests have no time limit")
sys.exit(1 if unlimited else 0)

#!/usr/bin/env bash
# scripts/check-test-runs on real runs: a small GoogleTest program built and registered by CMake as
# the core's are and run by ctest, and a small Vitest folder run by the front end's Vitest. The
# runs as they stand pass; a test file emptied of its tests, a program whose every test skipped, a
# test file whose every test skipped beside one that ran, a
# program not built and a page test file whose every test skipped each fail, by name, though ctest
# and Vitest themselves say they passed.
#   tests/scripts/test_runs_check.sh [build folder, unused]
set -uo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvarivedo-test-runs-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The check reads the tests/ tree beside itself: a copy of it stands in a scratch tree.
mkdir -p "$work/scripts" "$work/tests/demo" "$work/build"
cp scripts/check-test-runs "$work/scripts/"
check="$work/scripts/check-test-runs"
cat >"$work/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(demo CXX)
find_package(GTest REQUIRED)
include(GoogleTest)
enable_testing()
file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/demo/*.cpp)
add_executable(test_demo ${srcs})
target_link_libraries(test_demo PRIVATE GTest::gtest_main)
gtest_discover_tests(test_demo)
EOF
write_tests() {  # write_tests <body of the first test> <body of the second> <tests of the second file>
  printf '#include <gtest/gtest.h>\nTEST(Kept, One) { %s EXPECT_EQ(1, 1); }\nTEST(Kept, Two) { %s EXPECT_EQ(2, 2); }\n' \
    "$1" "$2" >"$work/tests/demo/kept_test.cpp"
  printf '#include <gtest/gtest.h>\n%s\n' "$3" >"$work/tests/demo/other_test.cpp"
}
build() {
  cmake -S "$work" -B "$work/build" -G Ninja >"$work/cmake.log" 2>&1 && ninja -C "$work/build" >>"$work/cmake.log" 2>&1 ||
    { fail "the demo program did not build:"; cat "$work/cmake.log"; }
}
run_ctest() {  # ctest's own verdict must stay green: only the check may refuse
  rm -f "$work/core.xml"
  ctest --test-dir "$work/build" --no-tests=error --output-junit "$work/core.xml" >"$work/ctest.log" 2>&1 ||
    { fail "ctest itself failed:"; cat "$work/ctest.log"; }
}
expect() {  # expect <pass|fail> <what> <text the refusal names, or ""> <check arguments...>
  local want=$1 what=$2 text=$3
  shift 3
  if "$check" "$@" 2>"$work/out"; then
    [ "$want" = pass ] || fail "$what passes"
  elif [ "$want" = pass ]; then
    fail "$what is refused:"; cat "$work/out"
  elif ! grep -qF -- "$text" "$work/out"; then
    fail "$what is refused for another reason:"; cat "$work/out"
  fi
}

write_tests "" "" 'TEST(Other, Three) { EXPECT_TRUE(true); }'
build; run_ctest
expect pass "a program whose files all define tests" "" core-programs "$work/build"
expect pass "a run whose tests all ran" "" core-results "$work/build" "$work/core.xml"

write_tests 'GTEST_SKIP() << "a case this machine cannot hold";' "" 'TEST(Other, Three) { EXPECT_TRUE(true); }'
build; run_ctest
expect pass "a run with one test skipped among others" "" core-results "$work/build" "$work/core.xml"

# A file whose tests became plain functions: the program still builds and passes, with fewer tests.
write_tests "" "" '[[maybe_unused]] static void Three() { EXPECT_TRUE(true); }'
build; run_ctest
expect fail "a test file that lost its tests" "test_demo: tests/demo/other_test.cpp defines no test" \
  core-programs "$work/build"

write_tests 'GTEST_SKIP() << "planted";' 'GTEST_SKIP() << "planted";' 'TEST(Other, Three) { GTEST_SKIP(); }'
build; run_ctest
grep -q "100% tests passed" "$work/ctest.log" || fail "ctest no longer calls a run of skipped tests a pass"
expect fail "a program whose every test skipped" "test_demo: tests/demo/kept_test.cpp: every one of its 2 test(s) was skipped" \
  core-results "$work/build" "$work/core.xml"

# One file whose every test skipped beside another whose test ran: the program as a whole ran one.
write_tests 'GTEST_SKIP() << "planted";' 'GTEST_SKIP() << "planted";' 'TEST(Other, Three) { EXPECT_TRUE(true); }'
build; run_ctest
expect fail "a test file whose every test skipped beside one that ran" \
  "test_demo: tests/demo/kept_test.cpp: every one of its 2 test(s) was skipped" core-results "$work/build" "$work/core.xml"

# Built, but ctest was never told of its tests.
write_tests "" "" 'TEST(Other, Three) { EXPECT_TRUE(true); }'
sed -i 's/^gtest_discover_tests(test_demo)$/add_test(NAME Other.Three COMMAND test_demo --gtest_filter=Other.Three)/' \
  "$work/CMakeLists.txt"
build
expect fail "a program whose tests ctest does not know" "test_demo: 2 test(s) not registered with ctest" \
  core-programs "$work/build"

rm -f "$work/build/test_demo"
expect fail "a program that was not built" "test_demo: not built" core-programs "$work/build"

# The page: Vitest on a folder of two files, the front end's packages beside them.
mkdir -p "$work/page"
ln -s "$repo/frontend/node_modules" "$work/page/node_modules"
printf "import { expect, it } from 'vitest';\nit('adds', () => { expect(1 + 1).toBe(2); });\n" >"$work/page/kept.test.ts"
page_run() {  # page_run <it or it.skip for the second file>
  printf "import { expect, it } from 'vitest';\n%s('one', () => { expect(1).toBe(1); });\n%s('two', () => { expect(2).toBe(2); });\n" \
    "$1" "$1" >"$work/page/planted.test.ts"
  rm -f "$work/page.json"
  (cd "$work/page" && node_modules/.bin/vitest run --root . --reporter=json --outputFile.json="$work/page.json" \
    >"$work/vitest.log" 2>&1) || { fail "Vitest itself failed:"; cat "$work/vitest.log"; }
}
page_run it
expect pass "page test files whose tests all ran" "" page-results "$work/page.json"
page_run it.skip
expect fail "a page test file whose every test skipped" "planted.test.ts: every one of its 2 test(s) was skipped" \
  page-results "$work/page.json"

[ "$failed" = 0 ] && echo "test_runs_check: every planted loss of tests was refused"
exit "$failed"

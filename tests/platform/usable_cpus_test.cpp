#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "campaign/store/recipients/list_parts.hpp"
#include "platform/usable_cpus.hpp"

namespace ruvarivedo::platform {
namespace {

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

// In a child held to the first `k` of `cpus`: what we count, the parts a long and a short list
// get, and what `nproc` says under the same mask, as one line.
std::string seen_under(const std::vector<int>& cpus, std::size_t k) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < k; ++i) CPU_SET(cpus[i], &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) _exit(3);
    ::unsetenv("OMP_NUM_THREADS");  // nproc would take it over the mask
    std::string nproc = "?";
    if (FILE* p = ::popen("nproc", "r")) {
      char buf[32] = {};
      if (std::fgets(buf, sizeof buf, p)) nproc = std::to_string(std::stoi(buf));
      ::pclose(p);
    }
    const std::string said = std::to_string(usable_cpus()) + " " + std::to_string(store::parts_for(1000000)) + " " +
                             std::to_string(store::parts_for(1000)) + " " + nproc;
    if (::write(out[1], said.data(), said.size()) != ssize_t(said.size())) _exit(4);
    _exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[128];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed: " + said;
  return said;
}

TEST(UsableCpus, FollowTheMaskTheProcessRunsUnderAsNprocDoes) {
  const auto cpus = allowed_cpus();
  ASSERT_FALSE(cpus.empty());
  std::vector<std::size_t> sizes;
  for (std::size_t k : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, cpus.size()})
    if (k <= cpus.size() && (sizes.empty() || sizes.back() < k)) sizes.push_back(k);
  for (std::size_t k : sizes) {
    // Counted, a long list in as many parts (four at most), a short one in one, and nproc's count.
    const std::string want = std::to_string(k) + " " + std::to_string(std::min<std::size_t>(k, 4)) + " 1 " +
                             std::to_string(k);
    EXPECT_EQ(seen_under(cpus, k), want) << "held to " << k << " of " << cpus.size() << " processors";
  }
}

}  // namespace
}  // namespace ruvarivedo::platform

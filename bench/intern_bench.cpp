// Interning throughput of new and of already present nodes, on one thread and
// on several, into one shared pool. Prints nodes per second and the speed-ups
// on 8 threads over 1. The processor time spent per node in the timed runs
// shows what scaling costs even on a loaded machine, where the wall-clock
// rates of many threads say little: with perfect scaling it stays flat.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/pool.hpp"

using namespace vortanix;
using Clock = std::chrono::steady_clock;

namespace {

// The first half of the leaves supplies a node's first term, the second half
// its second, so no two of a thread's nodes are one sum in another order.
constexpr int kLeaves = 2048;
constexpr int kHalf = kLeaves / 2;
constexpr int kPerThread = 400000;

// The t-th thread's i-th node: a sum of two leaves and a per-thread integer,
// so that threads build disjoint nodes unless `shared` is set.
ExprId build(const ExprPool& pool, const std::vector<ExprId>& leaves,
             const std::vector<ExprId>& tags, int t, int i, bool shared) {
  const ExprId a = leaves[static_cast<std::size_t>(i % kHalf)];
  const ExprId b = leaves[static_cast<std::size_t>(kHalf + (i / kHalf) % kHalf)];
  const ExprId c = tags[static_cast<std::size_t>(shared ? 0 : t)];
  return pool.add({a, b, c});
}

struct Rate {
  double nodes_per_sec = 0;
  double faults_per_node = 0;  // minor page faults of the whole process
  double cpu_ns_per_node = 0;  // user and system time of the whole process
};

struct Usage {
  long minor_faults;
  double cpu_secs;
};

Usage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return {u.ru_minflt, secs(u.ru_utime) + secs(u.ru_stime)};
}

// Starts `threads` threads, lets them all call work(t) at once and times
// them; `nodes` is what they make together.
template <class Work>
Rate timed(int threads, double nodes, Work&& work) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      work(t);
    });
  }
  while (ready.load() != threads) std::this_thread::yield();
  const Usage before = usage();
  const auto start = Clock::now();
  go.store(true);
  for (auto& w : workers) w.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  const Usage after = usage();
  return {nodes / secs, static_cast<double>(after.minor_faults - before.minor_faults) / nodes,
          1e9 * (after.cpu_secs - before.cpu_secs) / nodes};
}

// New nodes: `streams` disjoint runs of kPerThread nodes, each with its own
// tag, shared out among the threads (thread t takes streams t, t + threads,
// ...). Every thread count does the same job and leaves a pool of the same
// size, so the rates compare like for like: a pool eight times larger would
// miss the caches more on every probe whatever the threads do.
Rate intern_streams(const ExprPool& pool, const std::vector<ExprId>& leaves,
                    const std::vector<ExprId>& tags, int threads, int streams) {
  return timed(threads, static_cast<double>(streams) * kPerThread, [&](int t) {
    for (int stream = t; stream < streams; stream += threads)
      for (int i = 0; i < kPerThread; ++i) build(pool, leaves, tags, stream, i, false);
  });
}

// Existing nodes: every thread re-interns the whole shared set, each from its
// own offset.
Rate reintern(const ExprPool& pool, const std::vector<ExprId>& leaves,
              const std::vector<ExprId>& tags, int threads) {
  return timed(threads, static_cast<double>(threads) * kPerThread, [&](int t) {
    const int offset = t * (kPerThread / threads);
    for (int i = 0; i < kPerThread; ++i)
      build(pool, leaves, tags, t, (i + offset) % kPerThread, true);
  });
}

// The floor that dense ids in claim order put under every append: one atomic
// add on one shared counter per new node. Each thread alternates that add
// with private work lasting `work_ns`, the 1-thread cost of one new node, so
// the 8-thread rate printed for it bounds what any pool keeping that rule can
// reach on this machine, whatever its index does.
alignas(64) std::atomic<std::uint64_t> g_counter{0};

void spin(std::uint64_t iterations) {
  for (std::uint64_t i = 0; i < iterations; ++i) asm volatile("" ::: "memory");
}

double spin_ns_per_iteration() {
  constexpr std::uint64_t kIterations = 50'000'000;
  const auto start = Clock::now();
  spin(kIterations);
  return 1e9 * std::chrono::duration<double>(Clock::now() - start).count() / kIterations;
}

double counter_rate(int threads, std::uint64_t spin_iterations) {
  return timed(threads, static_cast<double>(threads) * kPerThread, [&](int) {
           for (int i = 0; i < kPerThread; ++i) {
             g_counter.fetch_add(1);
             spin(spin_iterations);
           }
         }).nodes_per_sec;
}

struct Fixture {
  ExprPool pool;
  std::vector<ExprId> leaves, tags;
  explicit Fixture(int max_threads) {
    for (int i = 0; i < kLeaves; ++i) {
      std::string name = "x";  // not "x" + ...: g++ 12 at -O3 warns falsely on that
      name += std::to_string(i);
      leaves.push_back(pool.symbol(name, Domain::Real));
    }
    for (int t = 0; t < max_threads; ++t) tags.push_back(pool.integer(t));
  }
};

}  // namespace

// Arguments: optionally "new" or "existing" to run only that half, then the
// thread counts to run (1 2 4 8 and the hardware count when none).
int main(int argc, char** argv) {
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  std::printf("hardware threads: %u, nodes per stream: %d\n", hw, kPerThread);
  int first = 1;
  bool run_new = true, run_existing = true;
  if (argc > 1 && std::string(argv[1]) == "new") run_existing = false, first = 2;
  if (argc > 1 && std::string(argv[1]) == "existing") run_new = false, first = 2;
  std::vector<int> counts;
  for (int i = first; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  if (counts.empty()) {
    counts = {1, 2, 4, 8};
    if (hw > 8) counts.push_back(static_cast<int>(hw));
  }

  std::printf("%-8s %14s %12s %13s %18s %13s\n", "threads", "new nodes/s", "faults/node",
              "cpu ns/node", "existing nodes/s", "cpu ns/node");
  double new1 = 0, new8 = 0, existing1 = 0, existing8 = 0, new_cpu1 = 0, new_cpu8 = 0;
  const int streams = std::max(8, *std::max_element(counts.begin(), counts.end()));
  for (int threads : counts) {
    // New: the threads append the same disjoint streams of nodes to a fresh pool.
    Rate fresh_rate, warm_rate;
    if (run_new) {
      Fixture fresh(streams);
      fresh_rate = intern_streams(fresh.pool, fresh.leaves, fresh.tags, threads, streams);
    }
    // Existing: one warm pool holding the shared set; every thread re-interns it.
    if (run_existing) {
      Fixture warm(threads);
      reintern(warm.pool, warm.leaves, warm.tags, 1);
      warm_rate = reintern(warm.pool, warm.leaves, warm.tags, threads);
    }
    std::printf("%-8d %14.0f %12.4f %13.0f %18.0f %13.0f\n", threads, fresh_rate.nodes_per_sec,
                fresh_rate.faults_per_node, fresh_rate.cpu_ns_per_node, warm_rate.nodes_per_sec,
                warm_rate.cpu_ns_per_node);
    if (threads == 1) new1 = fresh_rate.nodes_per_sec, existing1 = warm_rate.nodes_per_sec;
    if (threads == 1) new_cpu1 = fresh_rate.cpu_ns_per_node;
    if (threads == 8) new_cpu8 = fresh_rate.cpu_ns_per_node;
    if (threads == 8) new8 = fresh_rate.nodes_per_sec, existing8 = warm_rate.nodes_per_sec;
  }
  if (new1 > 0 && new8 > 0) std::printf("new nodes, 8 threads vs 1: %.2fx\n", new8 / new1);
  if (new_cpu1 > 0 && new_cpu8 > 0)
    std::printf("new nodes, processor time per node on 8 threads vs 1: %.2fx\n",
                new_cpu8 / new_cpu1);
  if (new1 > 0 && new8 > 0) {
    // Work as long as one 1-thread intern: calibrated until the counter's
    // 1-thread rate is within a few percent of the pool's.
    const double work_ns = 1e9 / new1;
    auto iterations = static_cast<std::uint64_t>(work_ns / spin_ns_per_iteration());
    double c1 = counter_rate(1, iterations);
    for (int round = 0; round < 4 && std::abs(c1 / new1 - 1) > 0.03; ++round) {
      iterations = static_cast<std::uint64_t>(static_cast<double>(iterations) * c1 / new1);
      c1 = counter_rate(1, iterations);
    }
    const double c8 = counter_rate(8, iterations);
    std::printf(
        "one shared counter add per node between %.0f ns of private work: 1 thread %.0f/s, "
        "8 threads %.0f/s = %.2fx (%.2fx the pool's 1-thread rate)\n",
        work_ns, c1, c8, c8 / c1, c8 / new1);
  }
  if (existing1 > 0 && existing8 > 0)
    std::printf("existing nodes, 8 threads vs 1: %.2fx\n", existing8 / existing1);
  return 0;
}

// The moving-rectangles game (bench/rects) as a player runs it: the `kestro`
// command in its own process, headless at 320 x 480, with llvmpipe's default
// threads, at N = 1,000, 10,000 and 50,000. Nothing is stubbed: the run loop,
// the host's frame presentation and the compiled chunks are the real ones.
//
// A frame's time is (T(F + D) - T(F)) / D over two whole runs, so start-up
// and tear-down cancel out. Reported per frame: the wall time (the
// benchmark's time), the CPU time of all the process's threads (cpu_ms) and
// the page faults (faults; a driver allocating every frame shows here), and
// the peak memory per rectangle above a run with no rectangles
// (bytes_per_rect). KESTRO_BENCH_KESTRO names another `kestro` to measure
// (an older build, for a before-and-after).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace
{

struct RunFigures
{
	double wallSeconds = 0.0;
	double cpuSeconds = 0.0;
	double faults = 0.0;
	double peakBytes = 0.0;
	bool ok = false;
};

double Seconds(const timeval& t)
{
	return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs `kestro run bench/rects --headless --frames F --size 320x480 -- N`
// with the environment of this process minus LP_NUM_THREADS.
RunFigures RunGame(long count, long frames)
{
	const char* other = std::getenv("KESTRO_BENCH_KESTRO");
	std::vector<std::string> args = {
		other && *other ? other : KESTRO_EXECUTABLE, "run", KESTRO_BENCH_GAMES "/rects", "--headless", "--frames", std::to_string(frames),
		"--size", "320x480", "--", std::to_string(count)};
	std::vector<char*> argv;
	for (std::string& arg : args) { argv.push_back(arg.data()); }
	argv.push_back(nullptr);

	std::vector<char*> env;
	for (char** e = environ; *e; ++e)
	{
		if (std::string(*e).rfind("LP_NUM_THREADS=", 0) != 0) { env.push_back(*e); }
	}
	env.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

	RunFigures figures;
	const auto start = std::chrono::steady_clock::now();
	pid_t pid = 0;
	const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
	posix_spawn_file_actions_destroy(&actions);
	if (spawned != 0) { return figures; }
	int status = 0;
	rusage usage {};
	if (wait4(pid, &status, 0, &usage) != pid) { return figures; }
	figures.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	figures.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
	figures.faults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
	figures.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
	figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
	return figures;
}

void RunRectangles(benchmark::State& state)
{
	const long count = static_cast<long>(state.range(0));
	constexpr long kShort = 10;
	const long extra = std::max(20L, 300000L / std::max(count, 1000L));

	const RunFigures empty = RunGame(0, kShort);
	if (!empty.ok)
	{
		state.SkipWithError("kestro run failed");
		return;
	}
	double cpu = 0.0, faults = 0.0, peak = 0.0;
	for (auto _ : state)
	{
		const RunFigures shortRun = RunGame(count, kShort);
		const RunFigures longRun = RunGame(count, kShort + extra);
		if (!shortRun.ok || !longRun.ok)
		{
			state.SkipWithError("kestro run failed");
			return;
		}
		state.SetIterationTime(std::max(0.0, longRun.wallSeconds - shortRun.wallSeconds) / static_cast<double>(extra));
		cpu += (longRun.cpuSeconds - shortRun.cpuSeconds) * 1000.0 / static_cast<double>(extra);
		faults += (longRun.faults - shortRun.faults) / static_cast<double>(extra);
		peak = std::max(peak, longRun.peakBytes);
	}
	const double runs = static_cast<double>(state.iterations());
	if (runs > 0)
	{
		state.counters["cpu_ms"] = cpu / runs;
		state.counters["faults"] = faults / runs;
		state.counters["bytes_per_rect"] = count > 0 ? (peak - empty.peakBytes) / static_cast<double>(count) : 0.0;
	}
}

BENCHMARK(RunRectangles)->Arg(1000)->Arg(10000)->Arg(50000)->UseManualTime()->Iterations(3)
	->Unit(benchmark::kMillisecond);

} // namespace

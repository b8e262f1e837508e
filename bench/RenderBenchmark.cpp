// murvo-bench-render: the render tool's peak memory and speed on a 1-minute and a 1-hour file.
//
// Writes a 96 kHz, 24-bit stereo WAV of the given lengths (a bass line with a little noise)
// into a scratch folder, renders each with murvo-render (spectrum plot included) as a user
// would, and reports the tool's peak resident memory (the kernel's count for the child
// process), its wall-clock time and how many times faster than real time it ran. Memory that
// grows with the file's length shows up as a larger peak for the longer file.
//
//   murvo-bench-render [--tool PATH] [--folder DIR] [--minutes M]... [--rate HZ]

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
    bool writeInput (const std::string& path, double minutes, int rate)
    {
        SF_INFO info {};
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        info.channels = 2;
        info.samplerate = rate;
        SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
        if (file == nullptr)
        {
            std::fprintf (stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror (nullptr));
            return false;
        }

        const long long frames = (long long) (minutes * 60.0 * rate);
        constexpr int block = 65536;
        std::vector<float> samples ((size_t) block * 2);
        unsigned int noise = 1;
        const double twoPi = 6.283185307179586;

        for (long long start = 0; start < frames; start += block)
        {
            const int n = (int) std::min<long long> (block, frames - start);
            for (int i = 0; i < n; ++i)
            {
                const double t = (double) (start + i) / rate;
                const double beat = std::fmod (t, 0.5);
                const double bass = 0.4 * std::exp (-beat / 0.3) * std::sin (twoPi * 45.0 * t);
                noise = noise * 1664525u + 1013904223u;
                const double hiss = 0.01 * ((double) (noise >> 8) / 16777216.0 - 0.5);
                samples[(size_t) i * 2] = (float) (bass + hiss);
                samples[(size_t) i * 2 + 1] = (float) (0.95 * bass - hiss);
            }
            if (sf_writef_float (file, samples.data(), n) != n)
            {
                std::fprintf (stderr, "writing %s failed: %s\n", path.c_str(), sf_strerror (file));
                sf_close (file);
                return false;
            }
        }
        return sf_close (file) == 0;
    }

    struct Measurement
    {
        bool ok = false;
        double seconds = 0.0;
        double cpuSeconds = 0.0;     // user and system time of the tool
        double peakMegabytes = 0.0;
    };

    Measurement runTool (const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        Measurement m;
        const auto start = std::chrono::steady_clock::now();
        // The tool's own summary would interleave with the table.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);

        pid_t child = 0;
        const int spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (spawned != 0)
            return m;

        int status = 0;
        struct rusage usage {};
        if (wait4 (child, &status, 0, &usage) != child)
            return m;

        m.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        m.peakMegabytes = (double) usage.ru_maxrss / 1024.0; // kilobytes on Linux
        m.cpuSeconds = (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1.0e6
                     + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1.0e6;
        m.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
        return m;
    }
}

int main (int argc, char* argv[])
{
    std::string tool = MURVO_RENDER_TOOL;
    std::string folder = (std::filesystem::temp_directory_path() / "murvo-bench-render").string();
    std::vector<double> minutes;
    int rate = 96000;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--tool" && hasValue)          tool = argv[++i];
        else if (arg == "--folder" && hasValue)   folder = argv[++i];
        else if (arg == "--minutes" && hasValue)  minutes.push_back (std::atof (argv[++i]));
        else if (arg == "--rate" && hasValue)     rate = std::atoi (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: murvo-bench-render [--tool PATH] [--folder DIR] [--minutes M]... [--rate HZ]\n");
            return 2;
        }
    }
    if (minutes.empty())
        minutes = { 1.0, 60.0 };

    std::filesystem::create_directories (folder);
    std::printf ("murvo-render on %d Hz 24-bit stereo WAV, with the spectrum plot (%s)\n", rate, tool.c_str());
    std::printf ("%10s  %12s  %10s  %10s  %14s\n", "length", "peak memory", "time", "CPU time", "x real time");

    int failures = 0;
    for (double m : minutes)
    {
        const auto in = folder + "/in.wav", out = folder + "/out.wav", plot = folder + "/plot.png";
        if (! writeInput (in, m, rate))
            return 1;

        const auto result = runTool ({ tool, in, out, "--plot", plot, "--bass", "0.5" });
        std::filesystem::remove (in);
        std::filesystem::remove (out);
        std::filesystem::remove (plot);

        if (! result.ok)
        {
            std::printf ("%8.1f min  murvo-render failed\n", m);
            ++failures;
            continue;
        }

        std::printf ("%8.1f min  %9.1f MB  %8.1f s  %8.1f s  %13.1fx\n", m, result.peakMegabytes, result.seconds,
                     result.cpuSeconds, m * 60.0 / result.seconds);
        std::fflush (stdout);
    }

    std::filesystem::remove (folder);
    return failures == 0 ? 0 : 1;
}

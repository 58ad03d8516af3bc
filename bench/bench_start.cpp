// How fast programs put their first window on an X display, and how much memory they hold
// by then. Each program is started in turn, again and again, and watched from outside as a
// window manager would see it: no variable, flag or library is put into the program.
//
//   bench_start [--runs=N] [--warmup=N] [--settle-ms=N] [--results-files=N] [--child-output]
//               NAME="PROGRAM [ARG ...]" ...
//
// The first program is the reference the others are compared with. Needs DISPLAY (Xvfb).
// The programs run in a working folder of --results-files results files (2000), as a
// workstation's folder holds them. For every start the probe records, counted from just
// before the process is made:
//   mapped   the server maps the program's first top-level window (MapNotify on the root);
//   painted  the last drawing into that window before it stays unchanged for the settling
//            time (DAMAGE): the window is whole on the screen. Work put off until after the
//            map, but before the drawing, shows here;
//   CPU      the time the program's main thread has run by the map;
//   peak RSS the process's VmHWM, read at once when the window is mapped, and again once
//            it has settled.
// It prints each program's medians with their ranges, and the median and range of each
// start's ratio to the reference start of the same round, as a Markdown table.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Program
{
    std::string name;
    std::vector<std::string> command; // the program and its arguments
};

// "PROGRAM ARG ..." split at the spaces.
std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> out;
    size_t from = 0;
    while (from < text.size()) {
        const size_t to = std::min(text.find(' ', from), text.size());
        if (to > from)
            out.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return out;
}

struct Start
{
    double mappedMs = 0;
    double paintedMs = 0;
    double rssAtMapMiB = 0;
    double rssSettledMiB = 0;
    double cpuAtMapMs = 0;
};

// VmHWM of the process, in MiB; 0 when it cannot be read.
double peakRssMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// The time the program's main thread has run on a processor, in milliseconds.
double mainThreadCpuMs(pid_t pid)
{
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    schedstat >> ns;
    return ns / 1e6;
}

class Probe
{
public:
    bool open()
    {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn)) {
            std::fprintf(stderr, "bench_start: no X display (start it under Xvfb)\n");
            return false;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_conn, &xcb_damage_id);
        if (!damage || !damage->present) {
            std::fprintf(stderr, "bench_start: the display has no DAMAGE extension\n");
            return false;
        }
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(m_conn, xcb_damage_query_version(m_conn, 1, 1), nullptr));
        // The pointer goes to the screen's far corner, where no window opens: a window that
        // opens under it gets an Enter event, and the program's round trips for it.
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        xcb_warp_pointer(m_conn, XCB_NONE, m_root, 0, 0, 0, 0, int16_t(screen->width_in_pixels - 1),
                         int16_t(screen->height_in_pixels - 1));
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t c = xcb_change_window_attributes_checked(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t *e = xcb_request_check(m_conn, c)) {
            std::fprintf(stderr, "bench_start: cannot watch the root window (another client does)\n");
            free(e);
            return false;
        }
        return true;
    }

    void keepChildOutput() { m_childOutput = true; }

    ~Probe()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    // One start of the program; false when it did not show a window in time.
    bool run(const Program &p, double settleMs, Start &out)
    {
        drain();
        const Clock::time_point t0 = Clock::now();
        const pid_t pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            // What the program prints (the runtime folder's warning, say) would bury the table.
            if (!m_childOutput) {
                const int null = ::open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            std::vector<char *> args;
            for (const std::string &w : p.command)
                args.push_back(const_cast<char *>(w.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            std::fprintf(stderr, "bench_start: cannot start %s: %s\n", args[0], std::strerror(errno));
            _exit(127);
        }
        std::map<xcb_window_t, xcb_damage_damage_t> damages;
        xcb_window_t shown = XCB_WINDOW_NONE;
        Clock::time_point lastPaint{};
        bool painted = false;
        bool ok = false;
        for (;;) {
            const double timeout = 10000;
            const double elapsed = msSince(t0);
            if (elapsed > timeout)
                break;
            int waitMs = int(timeout - elapsed) + 1;
            if (painted) {
                const double quiet = std::chrono::duration<double, std::milli>(Clock::now() - lastPaint).count();
                if (quiet >= settleMs) {
                    ok = true;
                    break;
                }
                waitMs = std::min(waitMs, int(settleMs - quiet) + 1);
            }
            xcb_generic_event_t *ev = xcb_poll_for_event(m_conn);
            if (!ev) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    std::fprintf(stderr, "bench_start: %s ended before its window was shown\n", p.name.c_str());
                    return false;
                }
                pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
                poll(&fd, 1, std::min(waitMs, 5));
                continue;
            }
            const uint8_t type = ev->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                auto *e = reinterpret_cast<xcb_create_notify_event_t *>(ev);
                if (e->parent == m_root) {
                    const xcb_damage_damage_t d = xcb_generate_id(m_conn);
                    xcb_damage_create(m_conn, d, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    damages[e->window] = d;
                    xcb_flush(m_conn);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                auto *e = reinterpret_cast<xcb_map_notify_event_t *>(ev);
                if (shown == XCB_WINDOW_NONE && e->event == m_root && !e->override_redirect) {
                    out.mappedMs = msSince(t0);
                    out.rssAtMapMiB = peakRssMiB(pid);
                    out.cpuAtMapMs = mainThreadCpuMs(pid);
                    shown = e->window;
                }
            } else if (type == m_damageEvent) {
                auto *e = reinterpret_cast<xcb_damage_notify_event_t *>(ev);
                if (shown != XCB_WINDOW_NONE && e->drawable == shown) {
                    lastPaint = Clock::now();
                    out.paintedMs = msSince(t0);
                    painted = true;
                }
                xcb_damage_subtract(m_conn, e->damage, XCB_NONE, XCB_NONE);
                xcb_flush(m_conn);
            }
            free(ev);
        }
        if (ok)
            out.rssSettledMiB = peakRssMiB(pid);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        for (const auto &[window, d] : damages) {
            (void)window;
            xcb_damage_destroy(m_conn, d);
        }
        xcb_flush(m_conn);
        if (!ok)
            std::fprintf(stderr, "bench_start: %s showed no window within 10 s\n", p.name.c_str());
        return ok;
    }

private:
    // Events of the last program's windows going away.
    void drain()
    {
        sync();
        while (xcb_generic_event_t *ev = xcb_poll_for_event(m_conn))
            free(ev);
    }

    void sync() { free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    uint8_t m_damageEvent = 0;
    bool m_childOutput = false;
};

// The programs run in a folder of their own, as full as a workstation's results folder gets
// (the program looks through its working folder for what a cut save left), removed after.
class WorkingFolder
{
public:
    bool make(int files)
    {
        char pattern[] = "/tmp/bench_start-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::fprintf(stderr, "bench_start: cannot make a working folder: %s\n", std::strerror(errno));
            return false;
        }
        m_path = pattern;
        const char sheet[] = "05.03.2010\r\n34\r\n23\r\n8\r\n1,2,1\r\n2,5,1\r\n3,1,1\r\n";
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/%08d.dat", 10000000 + i);
            std::ofstream out(m_path + name, std::ios::binary);
            out << sheet;
            m_files.push_back(m_path + name);
        }
        return chdir(m_path.c_str()) == 0;
    }
    ~WorkingFolder()
    {
        if (m_path.empty())
            return;
        for (const std::string &f : m_files)
            unlink(f.c_str());
        if (chdir("/") != 0 || rmdir(m_path.c_str()) != 0)
            std::fprintf(stderr, "bench_start: %s is left behind\n", m_path.c_str());
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

struct Summary
{
    double median = 0;
    double low = 0;
    double high = 0;
};

Summary summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    Summary s;
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.low = v.front();
    s.high = v.back();
    return s;
}

std::string show(const Summary &s, const char *unit, int decimals)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.*f%s [%.*f-%.*f]", decimals, s.median, unit, decimals, s.low, decimals, s.high);
    return text;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_start [--runs=N] [--warmup=N] [--settle-ms=N] [--results-files=N] "
                         "[--child-output] NAME=\"PROGRAM [ARG ...]\" ...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 20;
    int warmup = 3;
    double settleMs = 250;
    int resultsFiles = 2000;
    bool childOutput = false;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--runs=", 0) == 0)
            runs = std::atoi(arg.c_str() + 7);
        else if (arg.rfind("--warmup=", 0) == 0)
            warmup = std::atoi(arg.c_str() + 9);
        else if (arg.rfind("--settle-ms=", 0) == 0)
            settleMs = std::atof(arg.c_str() + 12);
        else if (arg == "--child-output")
            childOutput = true;
        else if (arg.rfind("--results-files=", 0) == 0)
            resultsFiles = std::atoi(arg.c_str() + 16);
        else if (arg.find('=') != std::string::npos && arg[0] != '-')
            programs.push_back({arg.substr(0, arg.find('=')), words(arg.substr(arg.find('=') + 1))});
        else
            return usage();
        if (!programs.empty() && programs.back().command.empty())
            return usage();
    }
    if (programs.size() < 2 || runs < 1)
        return usage();
    Probe probe;
    if (!probe.open())
        return 1;
    if (childOutput)
        probe.keepChildOutput();
    // The programs start in the working folder below: their paths are made whole first.
    for (Program &p : programs) {
        if (char *whole = realpath(p.command[0].c_str(), nullptr)) {
            p.command[0] = whole;
            free(whole);
        } else {
            std::fprintf(stderr, "bench_start: no program %s\n", p.command[0].c_str());
            return 1;
        }
    }
    WorkingFolder folder;
    if (!folder.make(resultsFiles))
        return 1;

    const size_t n = programs.size();
    std::vector<std::vector<Start>> starts(n);
    // The warm-up fills the page cache and the font caches; then each round starts every
    // program once, the first one in turn, so that whatever else the machine does weighs on
    // all of them alike.
    for (int round = -warmup; round < runs; ++round) {
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (k + size_t(round + warmup)) % n;
            Start s;
            if (!probe.run(programs[i], settleMs, s))
                return 1;
            if (round >= 0)
                starts[i].push_back(s);
        }
    }

    struct Measure
    {
        const char *title;
        double Start::*field;
        const char *unit;
    };
    const Measure measures[] = {
        {"first window mapped", &Start::mappedMs, " ms"},      {"painted and settled", &Start::paintedMs, " ms"},
        {"main thread CPU at map", &Start::cpuAtMapMs, " ms"}, {"peak RSS at map", &Start::rssAtMapMiB, " MiB"},
        {"peak RSS settled", &Start::rssSettledMiB, " MiB"},
    };
    std::printf("%d rounds after %d of warm-up, in a working folder of %d results files; times from the "
                "process's start; medians [ranges]\n\n",
                runs, warmup, resultsFiles);
    std::printf("| program |");
    for (const Measure &m : measures)
        std::printf(" %s |", m.title);
    std::printf("\n|---|");
    for (size_t k = 0; k < std::size(measures); ++k)
        std::printf("---|");
    std::printf("\n");
    for (size_t i = 0; i < n; ++i) {
        std::printf("| %s |", programs[i].name.c_str());
        for (const Measure &m : measures) {
            std::vector<double> v;
            for (const Start &s : starts[i])
                v.push_back(s.*m.field);
            std::printf(" %s |", show(summarise(v), m.unit, 1).c_str());
        }
        std::printf("\n");
    }
    // The ratio of each start to the reference's start in the same round.
    for (size_t i = 1; i < n; ++i) {
        std::printf("| %s / %s |", programs[i].name.c_str(), programs[0].name.c_str());
        for (const Measure &m : measures) {
            std::vector<double> v;
            for (int r = 0; r < runs; ++r)
                v.push_back(starts[i][size_t(r)].*m.field / (starts[0][size_t(r)].*m.field));
            std::printf(" **%s** |", show(summarise(v), "", 2).c_str());
        }
        std::printf("\n");
    }
    return 0;
}

// The floor of a collection's own file work: the files of a folder listed, each opened,
// read, checked and hashed as vespra-collect reads it (the same reader, the same number of
// worker threads), and nothing stored. bench_collect runs it as a child process beside
// vespra-collect, so the time of a collection is read against what its files cost at least.
//
//   collect_floor FOLDER    prints the number of good results files found
#include "collect/SurveyInfo.h"
#include "results/ResultsReader.h"

#include <QByteArray>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: collect_floor FOLDER\n");
        return 2;
    }
    const results::ShapeLookup shapes = collect::shapeLookup();
    const int folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = folder < 0 ? nullptr : fdopendir(dup(folder));
    if (!dir) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir)) {
        const std::size_t n = std::strlen(e->d_name);
        if (n > 4 && std::strcmp(e->d_name + n - 4, ".dat") == 0)
            names.emplace_back(e->d_name, n);
    }
    closedir(dir);

    // As many workers as the collection's checked stream starts on this machine.
    const int workers = std::clamp(QThread::idealThreadCount() - 2, 1, 6);
    std::atomic<std::size_t> next{0};
    std::atomic<long> good{0};
    constexpr std::size_t Block = 256;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            QByteArray bytes;
            long mine = 0;
            for (;;) {
                const std::size_t from = next.fetch_add(Block);
                if (from >= names.size())
                    break;
                for (std::size_t i = from; i < std::min(names.size(), from + Block); ++i) {
                    const int fd = openat(folder, names[i].c_str(), O_RDONLY | O_CLOEXEC);
                    struct stat st;
                    if (fd < 0 || fstat(fd, &st) != 0) {
                        if (fd >= 0)
                            close(fd);
                        continue;
                    }
                    bytes.resize(qsizetype(st.st_size));
                    const ssize_t got = read(fd, bytes.data(), std::size_t(st.st_size));
                    close(fd);
                    if (got != st.st_size)
                        continue;
                    const results::ReadOutcome outcome = results::readResults(bytes, shapes);
                    mine += outcome.ok;
                }
            }
            good += mine;
        });
    }
    for (std::thread &t : threads)
        t.join();
    close(folder);
    std::printf("%ld\n", good.load());
    return 0;
}

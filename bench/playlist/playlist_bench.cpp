// Play-list figures on generated folder trees of 10,000 and 100,000 files: the folder scan with
// the media-type filter, adding the groups, the row count and every row's lookup, and the history
// file's save and load next to the I/O floor (the same bytes written or read in one call).
//
//   playlist_bench [--keep] [--dir DIR] [--os-memory] [N]
// N is the smaller tree's file count (default 10000; the larger has 10 N). The trees go to a
// temporary folder under DIR (default the system's), removed afterwards unless --keep.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "playlist/folderscan.h"
#include "playlist/listadaptdir.h"

namespace {

constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 5;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median milliseconds of kRuns runs of `run`; `prepare` runs untimed before each. With
// repeat > 1 each sample times that many back-to-back runs (prepare before each) and is divided.
double Time(const std::function<void()>& run, const std::function<void()>& prepare = {}, int repeat = 1) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        qint64 ns = 0;
        for (int k = 0; k < repeat; ++k) {
            if (prepare)
                prepare();
            QElapsedTimer t;
            t.start();
            run();
            ns += t.nsecsElapsed();
        }
        ms.push_back(ns / 1e6 / repeat);
    }
    return Median(ms);
}

// files media files, plus one text file per folder that the filter drops, in folders of
// kFilesPerFolder under two levels: root/dNN/fNNNN/.
void MakeTree(const QString& root, int files) {
    for (int i = 0; i < files; ++i) {
        const int folder = i / kFilesPerFolder;
        const QString dir = QString("%1/d%2/f%3")
                                .arg(root)
                                .arg(folder / 50, 2, 10, QChar('0'))
                                .arg(folder, 4, 10, QChar('0'));
        if (i % kFilesPerFolder == 0) {
            QDir().mkpath(dir);
            QFile note(dir + "/notes.txt");
            note.open(QIODevice::WriteOnly);
        }
        const int fd = ::open(
            QFile::encodeName(QString("%1/clip_%2.mp4").arg(dir).arg(i, 6, 10, QChar('0'))).constData(),
            O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

struct Figures {
    double scan, add, countCached, count, itemAt, search, save, saveFloor, saveFloorSync, load, loadFloor;
    int rows;
    qint64 bytes;
};

Figures Measure(const QString& base, int files) {
    Figures f{};
    const QString tree = base + QString("/tree%1").arg(files);
    MakeTree(tree, files);

    FolderGroupList groups;
    f.scan = Time([&] {
        groups = FolderGroupList();
        ScanFolder(tree, groups);
        FilterSupportedGroups(groups);
    });

    std::unique_ptr<ListAdaptDir> m;
    f.add = Time(
        [&] {
            QStringList folders = groups.folders;
            QList<QStringList> lists = groups.files;
            m->AddFolderGroups(folders, lists, true);
        },
        [&] { m = std::make_unique<ListAdaptDir>(); });

    // Every group open: one row per group and per file.
    for (const auto& e : m->Root()->children)
        m->SetExpanded(e.get(), true);
    const int repeat = 1000000 / files; // samples of about a million rows
    f.countCached = Time([&] { f.rows = m->VisibleCount(); }, {}, repeat);
    f.count = Time([&] { f.rows = m->VisibleCount(); }, [&] { m->SetExpanded(m->ItemAt(0), true); }, repeat);
    f.itemAt = Time(
        [&] {
            quintptr sum = 0;
            const int rows = m->VisibleCount();
            for (int r = 0; r < rows; ++r)
                sum += quintptr(m->ItemAt(r));
            if (sum == 1)
                std::puts("");
        },
        {}, repeat);
    f.search = Time([&] {
        m->Search("_0");
        m->EndSearch();
    });

    const QString file = base + QString("/binary%1").arg(files);
    f.save = Time([&] { m->SaveHistoryTo(file); });
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    in.close();
    f.bytes = bytes.size();
    const QString floorFile = base + "/floor";
    auto writeOnce = [&](bool sync) {
        QFile::remove(floorFile);
        const int fd = ::open(QFile::encodeName(floorFile).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            std::perror("write");
        if (sync)
            ::fdatasync(fd);
        ::close(fd);
    };
    f.saveFloor = Time([&] { writeOnce(false); });
    f.saveFloorSync = Time([&] { writeOnce(true); });

    std::unique_ptr<ListAdaptDir> n;
    f.load = Time([&] { n->LoadHistoryFrom(file); }, [&] { n = std::make_unique<ListAdaptDir>(); });
    QByteArray b(bytes.size(), '\0'); // touched once, so the floor does not count page faults
    f.loadFloor = Time([&] {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
        if (::read(fd, b.data(), size_t(b.size())) != b.size())
            std::perror("read");
        ::close(fd);
    });
    return f;
}

} // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process between runs, so the figures show the code's own cost
    // rather than the kernel handing the same pages back again (run with --os-memory to see both).
    bool osMemory = false;
    for (int i = 1; i < argc; ++i)
        osMemory = osMemory || QByteArray(argv[i]) == "--os-memory";
    if (!osMemory) {
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
    }
    QString dir;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--keep")
            keep = true;
        else if (a == "--dir" && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
    }
    QTemporaryDir tmp(dir.isEmpty() ? QDir::tempPath() + "/playlist-bench-XXXXXX"
                                    : dir + "/playlist-bench-XXXXXX");
    tmp.setAutoRemove(!keep);
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot create a working folder\n");
        return 1;
    }
    std::printf("play-list benchmark, median of %d runs, folders of %d files, in %s%s\n", kRuns,
                kFilesPerFolder, qPrintable(tmp.path()), osMemory ? "" : " (freed memory kept)");
    const int small =
        argc > 1 && QByteArray(argv[argc - 1]).toInt() > 0 ? QByteArray(argv[argc - 1]).toInt() : 10000;
    const Figures a = Measure(tmp.path(), small);
    const Figures b = Measure(tmp.path(), small * 10);

    auto row = [](const char* name, double x, double y) {
        std::printf("%-38s %11.4f ms %11.4f ms %7.1fx\n", name, x, y, y / x);
    };
    const QByteArray colA = QByteArray::number(small) + " files",
                     colB = QByteArray::number(small * 10) + " files";
    std::printf("\n%-38s %14s %14s %8s\n", "operation", colA.constData(), colB.constData(), "growth");
    row("ScanFolder + filter", a.scan, b.scan);
    row("AddFolderGroups", a.add, b.add);
    row("VisibleCount (cached)", a.countCached, b.countCached);
    row("VisibleCount (recount after a change)", a.count, b.count);
    row("ItemAt over every row", a.itemAt, b.itemAt);
    row("Search + EndSearch", a.search, b.search);
    row("SaveHistory", a.save, b.save);
    row("  floor: one write", a.saveFloor, b.saveFloor);
    row("  floor: one write + fdatasync", a.saveFloorSync, b.saveFloorSync);
    row("LoadHistory", a.load, b.load);
    row("  floor: one read", a.loadFloor, b.loadFloor);
    std::printf("\nrows: %d / %d; history file: %lld / %lld bytes\n", a.rows, b.rows,
                static_cast<long long>(a.bytes), static_cast<long long>(b.bytes));
    std::printf("ItemAt per row: %.1f ns / %.1f ns\n", a.itemAt * 1e6 / a.rows, b.itemAt * 1e6 / b.rows);
    for (const Figures* f : {&a, &b}) {
        std::printf("%s: save %.2fx the write floor (%.2fx with fdatasync), load %.2fx the read floor\n",
                    f == &a ? colA.constData() : colB.constData(), f->save / f->saveFloor,
                    f->save / f->saveFloorSync, f->load / f->loadFloor);
    }
    return 0;
}

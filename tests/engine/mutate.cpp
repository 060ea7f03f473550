// velmo-mutate: writes damaged copies of media files, the same copies for the same seed.
//   velmo-mutate --out DIR [--seed N] [--copies K] FILE...
// For every FILE it writes K copies of each kind of damage into DIR, named
// "<file name>.<kind><i>.<extension>" (the extension kept so that nothing but the bytes differ):
//   flip  a few hundred single bits flipped at random places
//   cut   the file cut short at a random point between 10% and 95% of its length
//   zero  one to four blocks of 16 bytes to 16 KiB overwritten with zeros
//   dup   one to four blocks of 16 bytes to 16 KiB copied and inserted right after themselves
// The random numbers come from a generator of our own seeded with the seed, the file's name, the
// kind and the copy number, so a copy does not depend on the other files or on the order given.
// Prints the path of every copy written, one a line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// SplitMix64: small, fast, and the same everywhere.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t Next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // A number in [lo, hi].
    size_t Between(size_t lo, size_t hi) { return hi <= lo ? lo : lo + Next() % (hi - lo + 1); }
};

uint64_t Hash(const std::string& text, uint64_t h = 0xcbf29ce484222325ULL) {
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

using Bytes = std::vector<unsigned char>;

Bytes Flip(Bytes b, Random& r) {
    if (b.empty())
        return b;
    size_t flips = r.Between(100, 400);
    for (size_t i = 0; i < flips; i++) {
        size_t pos = r.Between(0, b.size() - 1);
        b[pos] ^= static_cast<unsigned char>(1u << r.Between(0, 7));
    }
    return b;
}

Bytes Cut(Bytes b, Random& r) {
    b.resize(b.size() * r.Between(10, 95) / 100);
    return b;
}

Bytes Zero(Bytes b, Random& r) {
    if (b.empty())
        return b;
    size_t blocks = r.Between(1, 4);
    for (size_t i = 0; i < blocks; i++) {
        size_t len = std::min(b.size(), r.Between(16, 16384));
        size_t pos = r.Between(0, b.size() - len);
        std::memset(b.data() + pos, 0, len);
    }
    return b;
}

Bytes Dup(Bytes b, Random& r) {
    if (b.empty())
        return b;
    size_t blocks = r.Between(1, 4);
    for (size_t i = 0; i < blocks; i++) {
        size_t len = std::min(b.size(), r.Between(16, 16384));
        size_t pos = r.Between(0, b.size() - len);
        Bytes block(b.begin() + pos, b.begin() + pos + len);
        b.insert(b.begin() + pos + len, block.begin(), block.end());
    }
    return b;
}

struct Kind {
    const char* name;
    Bytes (*damage)(Bytes, Random&);
};
const Kind kKinds[] = {{"flip", Flip}, {"cut", Cut}, {"zero", Zero}, {"dup", Dup}};

int Usage() {
    std::fprintf(stderr, "usage: velmo-mutate --out DIR [--seed N] [--copies K] FILE...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    uint64_t seed = 1;
    int copies = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--copies" && i + 1 < argc)
            copies = std::atoi(argv[++i]);
        else if (a.rfind("--", 0) == 0)
            return Usage();
        else
            files.push_back(a);
    }
    if (out.empty() || files.empty() || copies < 1)
        return Usage();
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "velmo-mutate: cannot read %s\n", file.c_str());
            return 1;
        }
        const std::filesystem::path p(file);
        const std::string stem = p.stem().string(), ext = p.extension().string();
        for (const Kind& kind : kKinds) {
            for (int c = 0; c < copies; c++) {
                const std::string id = p.filename().string() + "/" + kind.name + "/" + std::to_string(c);
                Random r(Hash(id, seed * 0x9e3779b97f4a7c15ULL + 1));
                Bytes damaged = kind.damage(bytes, r);
                const std::string name = stem + "." + kind.name + std::to_string(c) + ext;
                const std::string path = (std::filesystem::path(out) / name).string();
                std::ofstream o(path, std::ios::binary | std::ios::trunc);
                o.write(reinterpret_cast<const char*>(damaged.data()),
                        static_cast<std::streamsize>(damaged.size()));
                o.close();
                if (!o) {
                    std::fprintf(stderr, "velmo-mutate: cannot write %s\n", path.c_str());
                    return 1;
                }
                std::printf("%s\n", path.c_str());
            }
        }
    }
    return 0;
}

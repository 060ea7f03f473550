/*
 * Derives a stable per-machine identifier from cpuid output and one block device's serial number.
 * DiskSerialText lists the block devices in name order, takes the first that IsPhysicalDisk
 * accepts, reads its raw serial through RawSerialOf and decodes it with NormaliseSerial.
 * MachineIdFrom then hashes both parts between the two salts with MD5. Disk data comes only from
 * small reads of sysfs and the udev database, so a file that cannot be opened moves the lookup on
 * to the next source.
 */
#include "machineid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <openssl/evp.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VELMO_HAVE_CPUID 1
#endif

namespace machineid {

// Each salt is four characters plus the terminator; only the four characters enter the hashed
// text.
const char kPrefixSalt[5] = "Vq7m";
const char kSuffixSalt[5] = "R3kd";

namespace {

bool IsPrintable(unsigned char c) {
    return c >= 0x20 && c < 0x7f;
}
bool IsSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads at most `limit` bytes of a small file; false when it cannot be opened.
bool ReadSmallFile(const std::string& path, std::string& out, size_t limit = 10000) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buf(limit);
    in.read(buf.data(), static_cast<std::streamsize>(limit));
    // A file longer than the limit is cut without notice; gcount holds the bytes actually read, so
    // a short file yields exactly its contents.
    out.assign(buf.data(), static_cast<size_t>(in.gcount()));
    return true;
}

std::string TrimLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// A byte text ends at its first NUL.
std::string UpToNul(const std::string& s) {
    return s.substr(0, std::min(s.size(), std::strlen(s.c_str())));
}

// The raw serial of one block device: the udev database's ID_SERIAL_SHORT, else sysfs' serial
// attributes, else the unit serial number page of SCSI disks.
std::string RawSerialOf(const std::string& sysBlock, const std::string& udevData, const std::string& name) {
    const std::string dir = sysBlock + "/" + name;
    std::string text;
    if (ReadSmallFile(dir + "/dev", text)) {
        std::string data;
        // The dev attribute holds major:minor, such as 8:0, so the udev record is read from
        // udevData/b8:0, with a 1 MiB cap instead of the default.
        if (ReadSmallFile(udevData + "/b" + TrimLineEnd(text), data, 1 << 20)) {
            size_t pos = 0;
            while (pos < data.size()) {
                size_t end = data.find('\n', pos);
                if (end == std::string::npos)
                    end = data.size();
                const std::string line = data.substr(pos, end - pos);
                static const char kKey[] = "E:ID_SERIAL_SHORT=";
                // The first line starting with the key wins, and everything after the key is
                // returned unchanged; the caller normalises it.
                if (line.compare(0, sizeof kKey - 1, kKey) == 0)
                    return line.substr(sizeof kKey - 1);
                pos = end + 1;
            }
        }
    }
    // Only the first serial attribute that opens is used, even when it is empty: an empty
    // dir/serial never falls through to dir/device/serial.
    if (ReadSmallFile(dir + "/serial", text) || ReadSmallFile(dir + "/device/serial", text))
        return TrimLineEnd(UpToNul(text));
    if (ReadSmallFile(dir + "/device/vpd_pg80", text) && text.size() > 4) {
        // Bytes 2 and 3 of the page header hold the payload length, big-endian, and the payload
        // starts at byte 4; the length is clipped to what was read, so header bytes 0x00 0x0C give
        // at most 12 bytes.
        const size_t len =
            std::min(text.size() - 4, static_cast<size_t>(static_cast<unsigned char>(text[2]) << 8 |
                                                          static_cast<unsigned char>(text[3])));
        return UpToNul(text.substr(4, len));
    }
    return std::string();
}

bool IsPhysicalDisk(const std::string& sysBlock, const std::string& name) {
    if (name.empty() || name[0] == '.')
        return false;
    const std::string dir = sysBlock + "/" + name;
    std::string text;
    if (ReadSmallFile(dir + "/removable", text) && !text.empty() && text[0] == '1')
        return false;
    // Virtual devices (loop, ram, zram, device-mapper, md) live under /devices/virtual/.
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) && std::strstr(resolved, "/devices/virtual/"))
        return false;
    // A physical disk has a device behind it.
    std::string ignored;
    // Both a readable dev attribute and a device link that resolves are required; an entry without
    // the link is rejected.
    return ReadSmallFile(dir + "/dev", ignored) && realpath((dir + "/device").c_str(), resolved);
}

} // namespace

// For example, hex text 4241 decodes to B and A, and the swap makes AB; text that is not hex, such
// as WD-123, is kept as typed (case included) and swaps to DW1-32.
std::string NormaliseSerial(const std::string& raw) {
    std::string bytes;
    bool hexOk = true;
    int high = -1;
    for (unsigned char c : raw) {
        if (IsSpace(c))
            c = '0';
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        const int v = HexValue(c);
        if (v < 0) {
            hexOk = false;
            break;
        }
        // A trailing unpaired digit, as in 414, is dropped without failing the hex reading.
        if (high < 0) {
            high = v;
            continue;
        }
        const int byte = high * 16 + v;
        high = -1;
        // A decoded zero byte is allowed and later ends the text; any other non-printable byte,
        // such as one from 07, rejects the hex reading.
        if (byte != 0 && !IsPrintable(static_cast<unsigned char>(byte))) {
            hexOk = false;
            break;
        }
        bytes.push_back(static_cast<char>(byte));
    }
    // The fallback keeps the raw text only when every byte is printable; a single control byte
    // makes the whole result empty.
    if (!hexOk) {
        bytes.clear();
        for (unsigned char c : raw) {
            if (!IsPrintable(c)) {
                bytes.clear();
                break;
            }
            bytes.push_back(static_cast<char>(c));
        }
    }
    // Swap the bytes of every pair; with an odd count the last byte swaps with the terminator,
    // which drops it.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    // For example, ABC becomes BAC after the swap and BA here.
    if (bytes.size() % 2 == 1)
        bytes.pop_back();
    // A decoded 0 byte ends the text.
    bytes = UpToNul(bytes);
    size_t b = 0, e = bytes.size();
    while (b < e && IsSpace(static_cast<unsigned char>(bytes[b])))
        ++b;
    while (e > b && IsSpace(static_cast<unsigned char>(bytes[e - 1])))
        --e;
    return bytes.substr(b, e - b);
}

std::string CpuIdText() {
#ifdef VELMO_HAVE_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    char text[33];
    // Leaf 1 gives EDX then EAX, and leaf 3 gives EDX then ECX, each as eight upper-case hex
    // digits. The second write starts over the first one's terminator at byte 16, and the returned
    // string leaves out the final one.
    __cpuid(1, a, b, c, d);
    std::snprintf(text, 17, "%08X%08X", d, a);
    a = b = c = d = 0;
    __cpuid_count(3, 0, a, b, c, d);
    std::snprintf(text + 16, 17, "%08X%08X", d, c);
    return std::string(text, 32);
#else
    return std::string();
#endif
}

std::string DiskSerialText(const std::string& sysBlock, const std::string& udevData) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(sysBlock.c_str())) {
        while (dirent* entry = readdir(dir))
            names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // Sorting makes the choice independent of directory order; the dot entries are rejected by
    // IsPhysicalDisk.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!IsPhysicalDisk(sysBlock, name))
            continue;
        std::string serial = NormaliseSerial(RawSerialOf(sysBlock, udevData, name));
        // Only the first physical disk counts: an empty serial, or one starting with a
        // non-alphanumeric character, gives an empty result rather than trying the next disk.
        if (serial.empty() || !IsAlnum(static_cast<unsigned char>(serial[0])))
            return std::string();
        if (serial.size() > 255)
            serial.resize(255);
        return serial;
    }
    return std::string();
}

std::string DiskSerialText() {
    return DiskSerialText("/sys/block", "/run/udev/data");
}

std::string MachineIdFrom(const std::string& prefix, const std::string& cpu, const std::string& disk,
                          const std::string& suffix) {
    const std::string text = prefix + cpu + disk + suffix;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // A digest failure or any length other than 16 yields an empty identifier rather than a
    // partial one.
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1 || len != 16)
        return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned i = 0; i < 16; ++i) {
        // A dash before bytes 4, 8 and 12 gives four groups of eight digits, 35 characters in all.
        if (i > 0 && i % 4 == 0)
            id.push_back('-');
        id.push_back(kHex[digest[i] >> 4]);
        id.push_back(kHex[digest[i] & 15]);
    }
    return id;
}

std::string ComputeMachineId() {
    return MachineIdFrom(kPrefixSalt, CpuIdText(), DiskSerialText(), kSuffixSalt);
}

} // namespace machineid

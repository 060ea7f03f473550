// The machine identifier and its parts.
#include <fstream>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "online/machineid.h"

using namespace machineid;

namespace {

bool HasIdShape(const std::string& id) {
    if (id.size() != 35)
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 17 || i == 26) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(MachineId, ShapeStabilityAndSalts) {
    const std::string id = ComputeMachineId();
    EXPECT_TRUE(HasIdShape(id)) << id;
    EXPECT_EQ(ComputeMachineId(), id);
    EXPECT_EQ(MachineIdFrom(kPrefixSalt, CpuIdText(), DiskSerialText(), kSuffixSalt), id);
    // MD5 of the salts alone, grouped 8-8-8-8.
    EXPECT_EQ(MachineIdFrom("Vq7m", "", "", "R3kd"), "17eee8f6-25d44d77-954ac446-f56caf26");
    EXPECT_NE(MachineIdFrom("Vq7n", "", "", "R3kd"), MachineIdFrom("Vq7m", "", "", "R3kd"));
    EXPECT_NE(MachineIdFrom("Vq7m", "", "", "R3ke"), MachineIdFrom("Vq7m", "", "", "R3kd"));

    const std::string cpu = CpuIdText();
#if defined(__x86_64__) || defined(__i386__)
    ASSERT_EQ(cpu.size(), 32u);
    for (char c : cpu)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << cpu;
#else
    EXPECT_TRUE(cpu.empty());
#endif
}

TEST(MachineId, NormaliseSerial) {
    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {
        {"31323334", "2143"},                  // hex decoded, then pairs swapped
        {"3132333420202020", "2143"},          // decoded spaces trimmed
        {"4142  4344", "BAC"},                 // spaces count as "0": 41 42 00 43 44, swapped, ends at the 00
        {"WD-WMAYP0123456", "DWW-AMPY103254"}, // not hex: copied, swapped, odd count loses the last
        {"WXYZV", "XWZY"},                     // five printable characters: the fifth is lost
        {"31 32", "133"},                      // a lone space inside gives byte 0x03: copied instead
        {"  S3Z9NB0K  ", "3S9ZBNK0"},          // copied, swapped, trimmed
        {"7f41", "f714"},                      // hex byte 0x7f is not printable: copied instead
        {"AB\x01"
         "CD",
         ""}, // not printable at all
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseSerial(c.raw), c.expected) << '"' << c.raw << '"';
}

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A fake /sys/block: loop0 (virtual), sda (removable), sdb (the disk), sdc (another disk).
struct FakeSys {
    QTemporaryDir root;
    QString block, udev;
    FakeSys() {
        block = root.path() + "/sys/block";
        udev = root.path() + "/udev";
        const QString devices = root.path() + "/sys/devices";
        QDir().mkpath(block);
        for (const char* name :
             {"virtual/block/loop0", "pci0/usb1/block/sda", "pci0/ata1/block/sdb", "pci0/ata2/block/sdc"}) {
            const QString dir = devices + "/" + name;
            QDir().mkpath(dir + "/device");
            WriteFile(dir + "/removable", "0\n");
            WriteFile(dir + "/serial", "LOWEST\n");
            QFile::link(dir, block + "/" + QFileInfo(dir).fileName());
        }
        QDir().mkpath(udev);
        WriteFile(devices + "/pci0/usb1/block/sda/removable", "1\n");
        WriteFile(devices + "/pci0/ata1/block/sdb/dev", "8:16\n");
        WriteFile(devices + "/pci0/ata2/block/sdc/dev", "8:32\n");
        WriteFile(devices + "/virtual/block/loop0/dev", "7:0\n");
        WriteFile(devices + "/pci0/usb1/block/sda/dev", "8:0\n");
    }
    std::string Serial() const { return DiskSerialText(block.toStdString(), udev.toStdString()); }
};

} // namespace

TEST(MachineId, DiskSerialOfFirstPhysicalDisk) {
    FakeSys sys;
    // sysfs' serial attribute of sdb (loop0 is virtual, sda removable).
    WriteFile(sys.block + "/sdb/serial", "WD-123456\n");
    EXPECT_EQ(sys.Serial(), "DW1-3254");
    // The udev database is preferred when it knows the disk.
    WriteFile(sys.udev + "/b8:16", "S:disk/by-id/ata-X\nE:ID_SERIAL=X_Y\nE:ID_SERIAL_SHORT=ZX98\n");
    EXPECT_EQ(sys.Serial(), "XZ89");
    // A normalised serial starting with "-" gives the empty text (sdc is not tried).
    WriteFile(sys.udev + "/b8:16", "E:ID_SERIAL_SHORT=A-BC\n");
    EXPECT_EQ(sys.Serial(), "");
    // At most 255 characters are kept.
    WriteFile(sys.udev + "/b8:16", "E:ID_SERIAL_SHORT=" + QByteArray(600, 'k') + "\n");
    EXPECT_EQ(sys.Serial(), std::string(255, 'k'));
    // No block devices at all.
    EXPECT_EQ(DiskSerialText("/nonexistent/block", "/nonexistent/udev"), "");
}

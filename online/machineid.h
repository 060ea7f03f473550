#pragma once
// Identifier of the computer, sent with every service request ("m_id") and exception report
// ("mcode"): the MD5 of two fixed salts around the processor's identification and the first
// physical disk's serial number, as 35 characters "xxxxxxxx-xxxxxxxx-xxxxxxxx-xxxxxxxx" (lower-case hex).
#include <string>

namespace machineid {

// Fixed salts. Changing either changes every installation's identifier.
extern const char kPrefixSalt[5];
extern const char kSuffixSalt[5];

// Identifier of this machine. Identical across runs on one machine; needs no root rights.
std::string ComputeMachineId();

// The identifier for given parts: MD5 of prefix + cpu + disk + suffix, 8-8-8-8 lower-case hex.
std::string MachineIdFrom(const std::string& prefix, const std::string& cpu, const std::string& disk,
                          const std::string& suffix);

// 32 upper-case hex digits from cpuid leaves 1 (EDX, EAX) and 3 (EDX, ECX); empty on processors
// without cpuid.
std::string CpuIdText();

// Serial number of the lowest-named non-removable, non-virtual block device, normalised; empty when
// there is none or it cannot be read. Reads sysfs and the udev database, which need no root rights.
std::string DiskSerialText();
// The same below other roots (for tests): `sysBlock` stands for /sys/block, `udevData` for
// /run/udev/data.
std::string DiskSerialText(const std::string& sysBlock, const std::string& udevData);

// Decodes a drive's raw serial text: a hex form (white space counting as "0") is decoded, then the
// bytes of every pair are swapped and white space is trimmed at both ends.
std::string NormaliseSerial(const std::string& raw);

} // namespace machineid

// The SMBIOS reader on small memory images: the entry point scan, the table
// reach rules, the structure walk and the string set.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sections/bios_smbios/smbios.h"
#include "support/harness.h"

using testing_support::AttachedMachine;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes are stored one at a time through Machine::at, with no bound check here, so the caller has
// to choose an address where the whole block fits.
void put(emu::Machine& m, uint32_t at, const Bytes& b) {
    for (size_t i = 0; i < b.size(); i++) m.at(at + (uint32_t)i) = b[i];
}

// The string's own range leaves out the terminating NUL, so "_SM_" changes exactly four bytes of
// memory.
void put_text(emu::Machine& m, uint32_t at, const std::string& s) { put(m, at, Bytes(s.begin(), s.end())); }

// A 2.x entry point with both checksums right (unless told otherwise).
Bytes entry_point(uint32_t table, uint16_t length, uint16_t count, uint8_t ep_length = 0x1F, bool good_dmi = true) {
    // Never smaller than 1Fh bytes, so the fixed offsets up to 1Eh exist even when ep_length
    // claims less; a short length shows in byte 05h alone.
    Bytes e(ep_length < 0x1F ? 0x1F : ep_length, 0);
    std::memcpy(e.data(), "_SM_", 4);
    e[0x05] = ep_length;
    e[0x06] = 2;
    e[0x07] = 3;
    std::memcpy(e.data() + 0x10, "_DMI_", 5);
    // Length, table address and count are stored low byte first: E0000h becomes 00 00 0E 00 at 18h
    // to 1Bh.
    e[0x16] = (uint8_t)length;
    e[0x17] = (uint8_t)(length >> 8);
    for (int i = 0; i < 4; i++) e[0x18 + i] = (uint8_t)(table >> (8 * i));
    e[0x1C] = (uint8_t)count;
    e[0x1D] = (uint8_t)(count >> 8);
    // The inner checksum covers the 15 bytes from 10h to 1Eh. Byte 15h is still 0 while they are
    // summed, so storing the negated sum brings them to 0 modulo 256; with good_dmi false they
    // come to 1.
    uint8_t sum = 0;
    for (int i = 0x10; i < 0x1F; i++) sum = (uint8_t)(sum + e[i]);
    e[0x15] = (uint8_t)(-sum + (good_dmi ? 0 : 1));
    sum = 0;
    // The outer sum has to come second, because it covers byte 15h as well. For length 1Eh it
    // still runs over 1Fh bytes, but byte 1Eh is 0, so the checksum holds for either span and only
    // the length speaks against such an entry point.
    size_t covered = ep_length < 0x1F ? 0x1F : ep_length;
    for (size_t i = 0; i < covered; i++) sum = (uint8_t)(sum + e[i]);
    e[0x04] = (uint8_t)-sum;
    return e;
}

// One structure: type, formatted area (after the 4-byte header), strings.
Bytes structure(uint8_t type, Bytes formatted, const std::vector<std::string>& strings) {
    // Sized up front: growing a four-byte vector by insert trips a false
    // array-bounds warning in g++ 12 at -O2.
    Bytes b(4 + formatted.size(), 0x00);
    b[0] = type;
    // The length byte counts the header and the formatted area but not the strings. The handle in
    // bytes 2 and 3 stays 0.
    b[1] = (uint8_t)(4 + formatted.size());
    std::copy(formatted.begin(), formatted.end(), b.begin() + 4);
    for (const std::string& s : strings) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    // A string set ends in two NULs. After a string, its own terminator is the first of them; with
    // no strings, this extra byte supplies it.
    if (strings.empty()) b.push_back(0);
    b.push_back(0);
    return b;
}

// Length is 4 + 4 = 8. The first three formatted bytes are string numbers counted from 1, so
// version_no 3 selects "v3" and 0 refers to no string.
Bytes system_struct(const std::string& maker, const std::string& product, uint8_t version_no = 3) {
    return structure(1, {1, 2, version_no, 0}, {maker, product, "v3"});
}

Bytes processor(uint16_t mhz, uint8_t status) {
    // Offsets below are written as structure offset minus 4, because the formatted area begins
    // after the header: the speed word at 16h goes to index 12h, the status byte at 18h to index
    // 14h.
    Bytes f(0x1F, 0);  // length 23h
    f[0x16 - 4] = (uint8_t)mhz;
    f[0x17 - 4] = (uint8_t)(mhz >> 8);
    f[0x18 - 4] = status;
    return structure(4, f, {});
}

// Six bytes: type 127, length 4, a zero handle and the two NULs of an empty string set.
Bytes end_of_table() { return structure(127, {}, {}); }

Bytes join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Leaves 64 KB between the table and the entry point that probe_table puts at F0000h, so the two
// do not overlap.
constexpr uint32_t TABLE = 0xE0000;

// A table at TABLE with its entry point at F0000h.
SmbiosInfo probe_table(emu::Machine& m, const Bytes& table, uint16_t count) {
    // The announced length is exactly the table's size, which lets the walk tests place the
    // table's end to the byte. The probe is not handed the machine, so m has to be the one an
    // AttachedMachine holds.
    put(m, TABLE, table);
    put(m, 0xF0000, entry_point(TABLE, (uint16_t)table.size(), count));
    SmbiosInfo s;
    probe_smbios(s);
    return s;
}

TEST(SmbiosScan, NoEntryPointKeepsDefaults) {
    AttachedMachine am;
    put_text(am.m, 0xF0000, "_SM_");  // an anchor alone is nothing
    SmbiosInfo s;
    probe_smbios(s);
    EXPECT_EQ(s.present, 0);
    EXPECT_EQ(s.table_accessible, 0);
    // Text fields carry this default when nothing was found, which differs from the empty string
    // that a present structure with string number 0 leaves behind.
    EXPECT_STREQ(s.system_manufacturer, "Nicht gemeldet");
    EXPECT_STREQ(s.bios_date, "Nicht gemeldet");
    EXPECT_STREQ(s.chassis_version, "Nicht gemeldet");
    EXPECT_EQ(s.chassis_type, 0);
}

TEST(SmbiosScan, BadIntermediateChecksumIsSkippedForTheNextAnchor) {
    AttachedMachine am;
    Bytes table = join({system_struct("Zweiter", "Treffer"), end_of_table()});
    put(am.m, TABLE, table);
    // Its outer checksum is right, since entry_point computes that after spoiling the inner one.
    // Address DEAD0h and count 5 differ from the good entry point, so taking this one would show
    // in the checks below.
    put(am.m, 0xF1000, entry_point(0xDEAD0, 10, 5, 0x1F, false));
    put(am.m, 0xF1040, entry_point(TABLE, (uint16_t)table.size(), 2, 0x1E));  // length 1Eh: skipped
    put(am.m, 0xF1080, entry_point(TABLE, (uint16_t)table.size(), 2, 0x20));  // 20h passes
    put(am.m, 0xF10C0, entry_point(0xF9000, 0, 9));                           // never looked at
    SmbiosInfo s;
    probe_smbios(s);
    EXPECT_EQ(s.present, 1);
    EXPECT_EQ(s.table_address, TABLE);
    EXPECT_EQ(s.structure_count, 2);
    EXPECT_EQ(s.version_major, 2);
    EXPECT_EQ(s.version_minor, 3);
    EXPECT_STREQ(s.system_manufacturer, "Zweiter");
}

TEST(SmbiosScan, OnlyParagraphsAndNothingPastOneMegabyte) {
    AttachedMachine am;
    // Eight bytes off a 16-byte boundary, so a scan in paragraph steps passes over an otherwise
    // valid entry point.
    put(am.m, 0xF0008, entry_point(TABLE, 4, 1));  // not on a paragraph
    // at the last paragraph the 1Fh bytes would run past 100000h
    Bytes last = entry_point(TABLE, 4, 1);
    // Just the first 16 bytes fit below 1 MB: FFFF0h + 1Fh is 10000Fh. The rest is left out here.
    for (size_t i = 0; i < 16; i++) am.m.at(0xFFFF0 + (uint32_t)i) = last[i];
    SmbiosInfo s;
    probe_smbios(s);
    EXPECT_EQ(s.present, 0);
}

// A table is reachable when its length is not 0 and address plus length is at most 100000h: F8000h
// + 8000h passes, one byte more does not. The sum needs more than 32 bits, as FFFFFFF0h + 100h
// would wrap to F0h and look reachable.
TEST(SmbiosScan, TableReachRules) {
    struct {
        uint32_t address;
        uint16_t length;
        int accessible;
    } cases[] = {
        {0x000F9000, 0, 0},       // length 0
        {0x000F0000, 0xFFFF, 1},  // ends below 100000h
        {0x000F8000, 0x8001, 0},  // ends past 100000h
        {0x000F8000, 0x8000, 1},  // ends exactly at 100000h
        {0x00100000, 0x0010, 0},
        {0x7FFE1000, 0x0312, 0},
        {0xFFFFFFF0, 0x0100, 0},  // would wrap in 32 bits
    };
    for (const auto& c : cases) {
        AttachedMachine am;
        // Count 0 keeps the walk from reading structures, so the rows test reach alone, even the
        // one whose table range takes in this entry point.
        put(am.m, 0xFFF00, entry_point(c.address, c.length, 0));
        SmbiosInfo s;
        probe_smbios(s);
        // An unreachable table does not make the entry point absent; its address and length are
        // still reported as read.
        EXPECT_EQ(s.present, 1) << std::hex << c.address;
        EXPECT_EQ(s.table_accessible, c.accessible) << std::hex << c.address << " " << c.length;
        EXPECT_EQ(s.table_address, c.address);
        EXPECT_EQ(s.table_length, c.length);
        EXPECT_STREQ(s.system_product, "Nicht gemeldet");
    }
}

TEST(SmbiosWalk, FieldsOfTypesZeroToFourAndLastOfATypeWins) {
    AttachedMachine am;
    Bytes t0 = structure(0, {1, 2, 0, 0, 3}, {"Vendor", "1.0", "01/02/1999"});
    Bytes t2 = structure(2, {1, 2, 3, 0}, {"Board AG", "BX-1", "Rev A"});
    // Bit 7 is set on top of type 3. The structure keeps the raw byte 83h, and chassis_type_name
    // drops the bit when it looks up the name.
    Bytes t3 = structure(3, {1, 0x83, 2, 0, 0}, {"Gehaeuse GmbH", "C1"});
    Bytes first = system_struct("Erster", "Eins");
    Bytes second = system_struct("Zweiter", "Zwei", 0);  // version string 0: empty, not the default
    // Both type 1 structures are walked, and the later one replaces each field, so its empty
    // version also wipes out the "v3" of the first.
    SmbiosInfo s = probe_table(am.m, join({t0, first, t2, t3, second, end_of_table()}), 6);
    EXPECT_EQ(s.table_accessible, 1);
    EXPECT_STREQ(s.bios_vendor, "Vendor");
    EXPECT_STREQ(s.bios_version, "1.0");
    EXPECT_STREQ(s.bios_date, "01/02/1999");
    EXPECT_STREQ(s.system_manufacturer, "Zweiter");
    EXPECT_STREQ(s.system_product, "Zwei");
    EXPECT_STREQ(s.system_version, "");
    EXPECT_STREQ(s.board_manufacturer, "Board AG");
    EXPECT_STREQ(s.board_product, "BX-1");
    EXPECT_STREQ(s.board_version, "Rev A");
    EXPECT_STREQ(s.chassis_manufacturer, "Gehaeuse GmbH");
    EXPECT_EQ(s.chassis_type, 0x83);
    EXPECT_STREQ(s.chassis_version, "C1");
}

// A socket counts when bit 6 (40h) of its status is set and its speed is not 0. In the first row
// the populated socket with 0 MHz is passed over and the second gives 233; in the second row 166
// stays although 200 follows.
TEST(SmbiosWalk, ProcessorClockFromTheFirstPopulatedSocketWithASpeed) {
    struct {
        uint16_t mhz1;
        uint8_t status1;
        uint16_t mhz2;
        uint8_t status2;
        uint16_t expected;
    } cases[] = {
        {0, 0x41, 233, 0x41, 233},
        {166, 0x41, 200, 0x41, 166},
        {300, 0x01, 200, 0x41, 200},  // unpopulated socket ignored
        {300, 0x00, 0, 0x00, 0},
    };
    for (const auto& c : cases) {
        AttachedMachine am;
        SmbiosInfo s = probe_table(am.m, join({processor(c.mhz1, c.status1), processor(c.mhz2, c.status2), end_of_table()}), 3);
        EXPECT_EQ(s.cpu_mhz, c.expected) << c.mhz1 << "/" << c.mhz2;
    }
}

TEST(SmbiosWalk, ShortStructuresArePassedOver) {
    AttachedMachine am;
    Bytes short_t1 = structure(1, {1, 2, 3}, {"Kurz", "Kurz", "Kurz"});  // length 7 < 8
    // The speed word at 16h still fits in 18h bytes, but the status byte at 18h lies just outside,
    // so the structure cannot be judged.
    Bytes short_t4 = structure(4, Bytes(0x14, 0xFF), {});             // length 18h < 19h
    SmbiosInfo s = probe_table(am.m, join({short_t1, short_t4, end_of_table()}), 3);
    EXPECT_STREQ(s.system_manufacturer, "Nicht gemeldet");
    EXPECT_EQ(s.cpu_mhz, 0);
}

// The maker that remains tells how far the walk got: "A" means it stopped after the first
// structure, "B" that it reached the second, the default that it read none.
TEST(SmbiosWalk, StopRules) {
    Bytes a = system_struct("A", "a");
    Bytes b = system_struct("B", "b");
    struct {
        const char* name;
        Bytes table;
        uint16_t count;
        const char* maker;
    } cases[] = {
        {"count 0 walks nothing", join({a, b}), 0, "Nicht gemeldet"},
        {"count limits the walk", join({a, b}), 1, "A"},
        {"fewer structures than announced", join({a, b}), 9, "B"},
        {"end of table stops the walk", join({a, end_of_table(), b}), 9, "A"},
        {"length below 4 stops", join({a, Bytes{1, 3, 0, 0, 0, 0}, b}), 9, "A"},
        {"structure past the end stops", join({a, Bytes{1, 0x40, 0, 0}}), 9, "A"},
    };
    for (const auto& c : cases) {
        AttachedMachine am;
        SmbiosInfo s = probe_table(am.m, c.table, c.count);
        EXPECT_STREQ(s.system_manufacturer, c.maker) << c.name;
    }
}

TEST(SmbiosWalk, MissingDoubleNulEndsQuietly) {
    AttachedMachine am;
    Bytes t = {1, 8, 0, 0, 1, 2, 3, 0};
    // The explicit size 18 keeps the embedded NUL, 10 + 1 + 7 characters, and leaves out the
    // literal's own terminator, so the table ends right after the "t" of "Produkt".
    for (char ch : std::string("Hersteller\0Produkt", 18)) t.push_back((uint8_t)ch);  // no end of set
    SmbiosInfo s = probe_table(am.m, join({system_struct("A", "a"), t}), 5);
    // The unfinished structure is still decoded before the walk ends. String 3 does not exist, so
    // the version becomes empty.
    EXPECT_STREQ(s.system_manufacturer, "Hersteller");
    EXPECT_STREQ(s.system_product, "Produkt");  // bounded by the table's end
    EXPECT_STREQ(s.system_version, "");
}

TEST(SmbiosStrings, NumbersAndBounds) {
    AttachedMachine am;
    // two strings, then the next structure
    Bytes table = join({structure(1, {1, 2, 3, 0}, {"eins", "zwei"}), structure(0x55, {}, {"fremd"})});
    put(am.m, TABLE, table);
    uint32_t end = TABLE + (uint32_t)table.size();
    char out[64];
    struct {
        uint8_t number;
        const char* expected;
    } cases[] = {{1, "eins"}, {2, "zwei"}, {3, ""}, {4, ""}, {0, ""}};
    for (const auto& c : cases) {
        // The old content shows that a missing string clears the buffer instead of leaving it as
        // it was.
        std::strcpy(out, "alt");
        smbios_read_string(TABLE, 8, c.number, end, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << (int)c.number;
    }
    // Size 3 leaves room for two characters and the NUL.
    smbios_read_string(TABLE, 8, 2, end, out, 3);
    EXPECT_STREQ(out, "zw");
    // Eight bytes of formatted area, five for "eins" with its NUL, then two characters: the end
    // cuts "zwei" to "zw".
    smbios_read_string(TABLE, 8, 2, TABLE + 8 + 5 + 2, out, sizeof out);  // end inside the string
    EXPECT_STREQ(out, "zw");
    std::strcpy(out, "alt");
    // With size 0 there is no room even for a NUL, so the buffer must stay untouched.
    smbios_read_string(TABLE, 8, 1, end, out, 0);
    EXPECT_STREQ(out, "alt");

    // 8 + 5 + 5 + 1 = 19 bytes lead to the byte after the double NUL, where the next structure
    // starts.
    EXPECT_EQ(smbios_next_structure(TABLE, 8, end), TABLE + 8 + 5 + 5 + 1);
    EXPECT_EQ(smbios_next_structure(TABLE, 8, TABLE + 12), TABLE + 12);  // no double NUL before the end
}

TEST(SmbiosStrings, LongStringsAreCut) {
    AttachedMachine am;
    std::string long70(70, 'x');
    std::string date40(40, '9');
    // The strings are cut to 63 and 31 characters, leaving one byte for the NUL in 64 and 32.
    SmbiosInfo s = probe_table(am.m, join({structure(0, {1, 2, 0, 0, 2}, {long70, date40}), end_of_table()}), 2);
    EXPECT_EQ(std::string(s.bios_vendor), std::string(63, 'x'));
    EXPECT_EQ(std::string(s.bios_date), std::string(31, '9'));
}

// Bit 7 is dropped before the lookup, so 83h reads as 03h and 98h as 18h. Values without a name,
// among them 00h and the gaps 12h, 16h and 1Ah, share one fallback text.
TEST(SmbiosChassis, TypeNames) {
    struct {
        uint8_t type;
        const char* name;
    } cases[] = {
        {0x00, "Unbekannter / neuerer Typ"},
        {0x01, "Sonstiges"},
        {0x02, "Unbekannt"},
        {0x83, "Desktop"},
        {0x04, "Flaches Desktop-Geh\x84use"},
        {0x0B, "Handger\x84t"},
        {0x11, "Servergeh\x84use"},
        {0x12, "Unbekannter / neuerer Typ"},
        {0x16, "Unbekannter / neuerer Typ"},
        {0x17, "Rack-Geh\x84use"},
        {0x98, "PC mit versiegeltem Geh\x84use"},
        {0x1A, "Unbekannter / neuerer Typ"},
        {0x7F, "Unbekannter / neuerer Typ"},
        {0xFF, "Unbekannter / neuerer Typ"},
    };
    for (const auto& c : cases) EXPECT_STREQ(chassis_type_name(c.type), c.name) << (int)c.type;
}

}  // namespace

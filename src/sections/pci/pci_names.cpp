// Names for PCI functions: PCI.DAT first, then the built-in tables, then
// fixed fallback texts; class names from a fixed decision table.
#include <cstdio>

#include "hwdb/db.h"
#include "sections/pci/pci.h"

// The one file name behind db_lookup and db_file_exists here, so the texts and the availability
// check always refer to the same database.
static const char PCI_DB[] = "PCI.DAT";

// Searched from the top by exact ID, so the ascending order only helps the reader. The array
// length comes from PCI_VENDOR_TABLE_SIZE: a row too many does not compile, while a constant
// larger than the list leaves zero-filled rows that a search for ID 0000h would hit.
const PciVendorEntry pci_vendor_table[PCI_VENDOR_TABLE_SIZE] = {
    {0x1002, "ATI Technologies"},
    {0x1013, "Cirrus Logic"},
    {0x1022, "Advanced Micro Devices"},
    {0x102B, "Matrox Graphics"},
    {0x1039, "SiS"},
    {0x104C, "Texas Instruments"},
    {0x105A, "Promise Technology"},
    {0x10B7, "3Com"},
    {0x10DE, "NVIDIA"},
    {0x10EC, "Realtek Semiconductor"},
    {0x1102, "Creative Technology"},
    {0x1274, "Ensoniq"},
    {0x121A, "3dfx Interactive"},
    {0x1234, "QEMU / Bochs"},
    {0x1AF4, "Red Hat / Virtio"},
    {0x5333, "S3 Graphics"},
    {0x8086, "Intel Corporation"},
    {0x9004, "Adaptec"},
};

// The texts hold DOS code page bytes, for example 81h for ü and 84h for ä. A hex escape swallows
// every hex digit that follows it, so a literal must be split where the next letter is a to f:
// "Br\x81" "cke" is split before the c, while "f\x81r" needs no split. New rows must keep to this,
// and the row count is tied to PCI_DEVICE_TABLE_SIZE as in the vendor table.
const PciDeviceEntry pci_device_table[PCI_DEVICE_TABLE_SIZE] = {
    {0x8086, 0x1237, "Intel 82441FX / 440FX Host Bridge", "Chipsatz / Host-Br\x81" "cke",
     "Intel-440FX-PCI-Host-Br\x81" "cke f\x81r Pentium-II-Systeme und virtuelle Maschinen."},
    {0x8086, 0x7000, "Intel 82371SB PIIX3 ISA Bridge", "PCI-zu-ISA-Br\x81" "cke",
     "Southbridge mit ISA-Kompatibilit\x84t und klassischen PC-Funktionen."},
    {0x8086, 0x7010, "Intel 82371SB PIIX3 IDE Controller", "IDE-Controller",
     "PIIX3-Controller f\x81r paralleles ATA / IDE."},
    {0x8086, 0x7020, "Intel 82371SB PIIX3 USB Controller", "USB-UHCI-Controller",
     "Fr\x81her Intel-USB-1.x-UHCI-Controller."},
    {0x8086, 0x7110, "Intel 82371AB PIIX4 ISA Bridge", "PCI-zu-ISA-Br\x81" "cke",
     "PIIX4-Br\x81" "cke f\x81r ISA und klassische Peripherie."},
    {0x8086, 0x7111, "Intel 82371AB PIIX4 IDE Controller", "IDE-Controller",
     "PIIX4-Controller f\x81r paralleles ATA / IDE."},
    {0x8086, 0x7112, "Intel 82371AB PIIX4 USB Controller", "USB-UHCI-Controller",
     "PIIX4-USB-UHCI-Controller."},
    {0x8086, 0x7113, "Intel PIIX4 ACPI / Power Management", "Energieverwaltungscontroller",
     "PIIX4-Funktion f\x81r ACPI und Energieverwaltung."},
    {0x8086, 0x2934, "Intel ICH9 USB UHCI Controller #1", "USB-UHCI-Controller",
     "Intel-ICH9-USB-1.x-UHCI-Hostcontroller."},
    {0x8086, 0x2935, "Intel ICH9 USB UHCI Controller #2", "USB-UHCI-Controller",
     "Intel-ICH9-USB-1.x-UHCI-Hostcontroller."},
    {0x8086, 0x2936, "Intel ICH9 USB UHCI Controller #3", "USB-UHCI-Controller",
     "Intel-ICH9-USB-1.x-UHCI-Hostcontroller."},
    {0x8086, 0x2937, "Intel ICH9 USB UHCI Controller #4", "USB-UHCI-Controller",
     "Intel-ICH9-USB-1.x-UHCI-Hostcontroller."},
    {0x8086, 0x293A, "Intel ICH9 USB2 EHCI Controller #1", "USB-EHCI-Controller",
     "Intel-ICH9-USB-2.0-EHCI-Hostcontroller."},
    {0x8086, 0x293C, "Intel ICH9 USB2 EHCI Controller #2", "USB-EHCI-Controller",
     "Intel-ICH9-USB-2.0-EHCI-Hostcontroller."},
    {0x1013, 0x00B8, "Cirrus Logic GD5446 VGA Adapter", "PCI-VGA-Controller",
     "Cirrus-Logic-GD5446-Grafikbeschleuniger f\x81r PCs und virtuelle Maschinen."},
    {0x1234, 0x1111, "QEMU / Bochs VGA Adapter", "Virtueller VGA-Controller",
     "Virtuelle VGA-Grafikkarte von QEMU oder Bochs."},
    {0x1022, 0x2000, "AMD PCnet PCI Ethernet Adapter", "Ethernet-Controller",
     "PCI-Ethernet-Controller der AMD-PCnet-Familie; h\x84ufig emuliert."},
    {0x10EC, 0x8139, "Realtek RTL8139 Ethernet Adapter", "Ethernet-Controller",
     "Verbreiteter PCI-Ethernet-Adapter mit 10/100 Mbit/s."},
    {0x121A, 0x0001, "3dfx Voodoo Graphics", "3D-Grafikbeschleuniger",
     "3dfx-Voodoo-PCI-3D-Beschleuniger der ersten Generation."},
    {0x121A, 0x0002, "3dfx Voodoo 2", "3D-Grafikbeschleuniger",
     "3dfx-Voodoo-PCI-3D-Beschleuniger der zweiten Generation."},
    {0x121A, 0x0003, "3dfx Banshee", "VGA- / 3D-Grafikkarte",
     "Integrierte 2D-/3D-Grafikkarte auf Basis von 3dfx-Technik."},
    {0x121A, 0x0005, "3dfx Voodoo 3", "VGA- / 3D-Grafikkarte",
     "Grafikbeschleuniger der 3dfx-Voodoo-3-Familie."},
    {0x1102, 0x0002, "Creative Sound Blaster Live!", "Audiocontroller",
     "PCI-Audiokarte auf Basis des Creative EMU10K1."},
    {0x1274, 0x1371, "Ensoniq AudioPCI ES1371", "Audiocontroller",
     "Ensoniq-AudioPCI-Soundcontroller f\x81r PCs der sp\x84ten 1990er Jahre."},
    {0x1AF4, 0x1000, "Virtio Network Adapter", "Virtueller Netzwerkcontroller",
     "Paravirtualisierte Virtio-Netzwerkschnittstelle."},
    {0x1AF4, 0x1001, "Virtio Block Device", "Virtueller Speichercontroller",
     "Paravirtualisiertes Virtio-Blockspeicherger\x84t."},
    {0x1AF4, 0x1002, "Virtio Balloon Device", "Virtuelles Speicherger\x84t",
     "Virtio-Balloon-Ger\x84t zur Speicherverwaltung virtueller Maschinen."},
    {0x1AF4, 0x1003, "Virtio Console", "Virtuelles Kommunikationsger\x84t",
     "Virtio-Ger\x84t zur Konsolenkommunikation."},
    {0x1AF4, 0x1004, "Virtio SCSI Controller", "Virtueller SCSI-Controller",
     "Paravirtualisierter Virtio-SCSI-Speichercontroller."},
    {0x1AF4, 0x1005, "Virtio Entropy / RNG Device", "Virtueller Zufallszahlengenerator",
     "Virtio-Entropiequelle vom Host der virtuellen Maschine."},
};

// Result buffers of the four database-backed lookups, one each: a text
// returned from one stays valid until the same lookup runs again.
static char g_pci_vendor_buf[96];
static char g_pci_device_buf[128];
static char g_pci_type_buf[96];
static char g_pci_desc_buf[256];

// Goes from the class code to the subclass, and to prog_if only for USB. Unlisted values fall back
// to the next wider text, so the result is never null. The texts are literals and, unlike database
// results, stay valid after later calls.
const char* pci_class_name(uint8_t class_code, uint8_t subclass, uint8_t prog_if) {
    switch (class_code) {
        case 0x01:
            // Subclasses other than these three keep the general text: 01/01/80 gives
            // IDE-Controller whatever its prog_if, 01/04/00 gives Massenspeichercontroller.
            if (subclass == 0x00) return "SCSI-Speichercontroller";
            if (subclass == 0x01) return "IDE-Controller";
            if (subclass == 0x06) return "SATA-Controller";
            return "Massenspeichercontroller";
        case 0x02: return subclass == 0x00 ? "Ethernet-Controller" : "Netzwerkcontroller";
        case 0x03: return subclass == 0x00 ? "VGA-kompatibler Controller" : "Grafikcontroller";
        case 0x04: return subclass == 0x01 ? "Audioger\x84t" : "Multimediacontroller";
        case 0x05: return "Speichercontroller";
        case 0x06:
            // Each branch returns, the default included, so control cannot run on into class 07h.
            // A bridge with subclass 80h becomes plain Busbrücke.
            switch (subclass) {
                case 0x00: return "Host-Br\x81" "cke";
                case 0x01: return "ISA-Br\x81" "cke";
                case 0x02: return "EISA-Br\x81" "cke";
                case 0x03: return "MCA-Br\x81" "cke";
                case 0x04: return "PCI-zu-PCI-Br\x81" "cke";
                case 0x07: return "CardBus-Br\x81" "cke";
                default: return "Busbr\x81" "cke";
            }
        case 0x07: return "Kommunikationscontroller";
        case 0x08: return "Systemperipherie";
        case 0x09: return "Eingabecontroller";
        case 0x0A: return "Dockingstation";
        case 0x0B: return "Prozessor";
        case 0x0C:
            // Subclass 03h is USB, and only there does prog_if tell the host controller kinds
            // apart. 0C/05/00 leaves here as a general serial bus controller.
            if (subclass != 0x03) return "Serieller Buscontroller";
            // 0C/03/20 gives USB-EHCI-Controller; a value outside the four, such as FEh, still
            // counts as USB.
            switch (prog_if) {
                case 0x00: return "USB-UHCI-Controller";
                case 0x10: return "USB-OHCI-Controller";
                case 0x20: return "USB-EHCI-Controller";
                case 0x30: return "USB-xHCI-Controller";
                default: return "USB-Controller";
            }
        // Reached by class 00h and by everything above 0Ch.
        default: return "Anderes PCI-Ger\x84t";
    }
}

// Linear search for the exact pair. The result points into the constant table, so it must not be
// freed and stays valid; null means that the pair is not listed.
const PciDeviceEntry* pci_find_builtin_device(uint16_t vendor_id, uint16_t device_id) {
    for (uint16_t i = 0; i < PCI_DEVICE_TABLE_SIZE; i++) {
        // Both IDs must match, because device numbers are unique only within a vendor: 0002h is a
        // Voodoo 2 under 121Ah and a Sound Blaster Live! under 1102h.
        if (pci_device_table[i].vendor_id == vendor_id && pci_device_table[i].device_id == device_id)
            return &pci_device_table[i];
    }
    return nullptr;
}

// Never returns null. The text is either in the shared vendor buffer or a constant, and a caller
// cannot tell which, so it should use or copy it before asking for the next vendor.
const char* pci_vendor_name(uint16_t vendor_id) {
    char key[16];
    // Four upper-case hex digits with leading zeros, so 8086h gives V:8086 and an ID of 0E11h
    // gives V:0E11. The keys in the database must be written the same way.
    std::snprintf(key, sizeof key, "V:%04X", vendor_id);
    // A hit here ends the search, so the file can replace the name of a vendor that is also built
    // in.
    if (db_lookup(PCI_DB, key, g_pci_vendor_buf, sizeof g_pci_vendor_buf)) return g_pci_vendor_buf;
    for (uint16_t i = 0; i < PCI_VENDOR_TABLE_SIZE; i++) {
        if (pci_vendor_table[i].vendor_id == vendor_id) return pci_vendor_table[i].name;
    }
    return "Unbekannter Hersteller";
}

// The device-keyed lookups share their order of sources; `letter` picks the
// key (D, T, X) and `field` the built-in entry's text.
enum PciDeviceField { PCI_FIELD_NAME, PCI_FIELD_TYPE, PCI_FIELD_DESCRIPTION };

// Builds the key, tries the database, then the built-in entry, then `fallback`. The caller
// supplies the buffer, which is what keeps name, type and description from overwriting one
// another.
static const char* pci_device_lookup(char letter, uint16_t vendor_id, uint16_t device_id, char* buf,
                                     uint16_t size, PciDeviceField field, const char* fallback) {
    char key[16];
    // Letter D with 8086h and 7010h gives D:8086:7010, which is 11 characters and the terminator,
    // within the 16 bytes of `key`.
    std::snprintf(key, sizeof key, "%c:%04X:%04X", letter, vendor_id, device_id);
    if (db_lookup(PCI_DB, key, buf, size)) return buf;
    // Reached for each field on its own: if the file holds only the D key of a device, its name
    // comes from the file while type and description still come from this table.
    const PciDeviceEntry* e = pci_find_builtin_device(vendor_id, device_id);
    if (e) {
        if (field == PCI_FIELD_NAME) return e->name;
        if (field == PCI_FIELD_TYPE) return e->type;
        // No test is needed for the last field; a new enum value would also end up here unless it
        // gets its own branch above.
        return e->description;
    }
    return fallback;
}

// A known vendor does not imply a known device: without database entries, 10DE:0020 has the vendor
// NVIDIA but gets the fallback here.
const char* pci_device_name(uint16_t vendor_id, uint16_t device_id) {
    return pci_device_lookup('D', vendor_id, device_id, g_pci_device_buf, sizeof g_pci_device_buf, PCI_FIELD_NAME,
                             "Unbekanntes Ger\x84t");
}

// For 8086:7010 without a T key this gives IDE-Controller from the built-in entry. It describes
// the exact device, whereas pci_class_name goes by what the function reports about its class.
const char* pci_device_type(uint16_t vendor_id, uint16_t device_id) {
    return pci_device_lookup('T', vendor_id, device_id, g_pci_type_buf, sizeof g_pci_type_buf, PCI_FIELD_TYPE,
                             "Unbekannt");
}

// Has the largest buffer because the X texts are whole sentences; it is passed with its own size,
// so resizing the array is enough.
const char* pci_device_description(uint16_t vendor_id, uint16_t device_id) {
    return pci_device_lookup('X', vendor_id, device_id, g_pci_desc_buf, sizeof g_pci_desc_buf, PCI_FIELD_DESCRIPTION,
                             "Keine Datenbankinformationen verf\x81gbar.");
}

// Tells only whether the file exists, not whether it knows a given device. Built-in and fallback
// texts can therefore appear even when this returns 1.
int pci_db_available(void) { return db_file_exists(PCI_DB) ? 1 : 0; }

// [pci]: the PCI BIOS installation check answer, the configuration spaces
// (a file in `lspci -x`/`-xxx` text form), refusals and failing registers.
#include "emu/pci_bdf.h"
#include "sources/profile/loaders.h"
#include "sources/profile/pci_config_text.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

void load_pci(const Ctx& c, const toml::table& root, Machine& m) {
    const toml::node* node = root.get("pci");
    if (!node) return;  // no PCI BIOS; the default refusal stays
    const toml::table& t = get_table(c, *node, "pci");
    check_keys(c, t, "pci", {"install", "config", "refusal", "failing_reads"});

    if (const toml::node* n = t.get("refusal")) m.pci.refusal = parse_answer(c, *n, "pci.refusal");

    const toml::node* install = t.get("install");
    if (!install) {
        // A [pci] table without an installation check only words the refusal.
        if (t.get("config") || t.get("failing_reads"))
            fail(c, "pci", "config and failing_reads need an install answer");
        return;
    }
    m.pci.present = true;
    m.pci.install = parse_answer(c, *install, "pci.install");

    if (const toml::node* n = t.get("config")) {
        std::string name = get_string(c, *n, "pci.config");
        std::string text = read_profile_file(c, name, "pci.config");
        m.pci.config = parse_pci_config_text(text, c.dir + "/" + name);
    }

    if (const toml::node* n = t.get("failing_reads")) {
        const toml::array& a = get_array(c, *n, "pci.failing_reads");
        for (size_t i = 0; i < a.size(); i++) {
            std::string where = "pci.failing_reads[" + std::to_string(i) + "]";
            const toml::table& e = get_table(c, *a.get(i), where);
            check_keys(c, e, where, {"bdf", "reg", "ah"});
            const toml::node* bdf_node = e.get("bdf");
            const toml::node* reg_node = e.get("reg");
            if (!bdf_node || !reg_node) fail(c, where, "bdf and reg are required");
            uint16_t bdf = 0;
            std::string why;
            if (!parse_pci_bdf(get_string(c, *bdf_node, where + ".bdf"), &bdf, &why))
                fail(c, where + ".bdf", why.empty() ? std::string("expected \"bb:dd.f\"") : why);
            uint32_t reg = get_uint(c, *reg_node, where + ".reg", 0xFF);
            uint8_t ah = 0x87;  // BAD_REGISTER_NUMBER unless the profile names another code
            if (const toml::node* ah_node = e.get("ah")) ah = (uint8_t)get_uint(c, *ah_node, where + ".ah", 0xFF);
            m.pci.failing_reads[((uint32_t)bdf << 8) | reg] = ah;
        }
    }
}

}  // namespace profile

// The Plug and Play BIOS in host mode: one system device node per device
// Linux lists under /sys/bus/pnp/devices.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The node a PnP BIOS would hand out for one Linux PnP device: ids is the
// device's `id` file (its own id first, then compatible ids), resources its
// `resources` file. Empty when the device id is not an EISA id (three
// letters, four hexadecimal digits). Never longer than 2048 bytes.
std::vector<uint8_t> pnp_node_from_linux(uint8_t handle, const std::string& ids, const std::string& resources);

}  // namespace host

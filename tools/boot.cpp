#include "boot.h"

#include <fmt/format.h>

#include "core/graphics_ppi_services.h"

namespace tools {

std::string StatusName(uint32_t status) {
  switch (status) {
    case EFI_SUCCESS: return "success";
    case EFI_INVALID_PARAMETER: return "invalid parameter";
    case EFI_UNSUPPORTED: return "unsupported";
    case EFI_BUFFER_TOO_SMALL: return "buffer too small";
    case EFI_DEVICE_ERROR: return "device error";
    case EFI_OUT_OF_RESOURCES: return "out of resources";
    case EFI_NOT_FOUND: return "not found";
    case EFI_TIMEOUT: return "timeout";
    case EFI_ALREADY_STARTED: return "already started";
    default: return EfiError(status) ? "error" : (status == 0 ? "success" : "warning");
  }
}

bool BootReport::Succeeded() const {
  if (EfiError(entryStatus) || !graphicsPpiFound) return false;
  for (const ServiceResult& s : services) {
    if (EfiError(s.status)) return false;
  }
  return true;
}

BootReport Boot(sim::Machine& machine) {
  BootReport report;
  const EFI_PEI_SERVICES** services = machine.Pei().Services();
  report.entryStatus = _ModuleEntryPoint(nullptr, services);
  VOID* ppi = nullptr;
  report.graphicsPpiFound =
      !EfiError(machine.Pei().Locate(GRAPHICS_PPI_GUID, 0, nullptr, &ppi)) && ppi != nullptr;
  if (report.graphicsPpiFound) {
    auto* graphics = static_cast<GraphicsPpi*>(ppi);
    report.services.push_back({"InitializeGraphics", graphics->InitializeGraphics(services)});
    VOID* locator = nullptr;
    report.services.push_back(
        {"GetSaveStateLocator", graphics->GetSaveStateLocator(services, &locator)});
    VOID* gtt = nullptr;
    report.services.push_back({"GetGttMemoryRange", graphics->GetGttMemoryRange(services, &gtt)});
    VOID* ranges = nullptr;
    report.services.push_back(
        {"GetFramebufferPageRanges", graphics->GetFramebufferPageRanges(services, &ranges)});
  }
  report.virtualTimeNs = machine.Clock().Now();
  report.poolBytes = machine.Pei().PoolBytes();
  report.poolAllocations = machine.Pei().PoolAllocations();
  for (size_t k = 0; k < sim::AccessLog::kKinds; ++k) {
    const auto kind = static_cast<sim::AccessKind>(k);
    report.accessCounts.emplace_back(sim::AccessKindName(kind), machine.Log().Count(kind));
  }
  for (const sim::Event& e : machine.Log().Events()) {
    report.events.push_back(fmt::format("{:>12} ns [{}] {}", e.timeNs, e.source, e.text));
  }
  return report;
}

std::string FormatText(const BootReport& r) {
  std::string out;
  out += fmt::format("module entry: {:#010x} ({})\n", r.entryStatus, StatusName(r.entryStatus));
  out += fmt::format("graphics PPI: {}\n", r.graphicsPpiFound ? "installed" : "not installed");
  for (const ServiceResult& s : r.services) {
    out += fmt::format("  {:<26} {:#010x} ({})\n", s.name, s.status, StatusName(s.status));
  }
  out += fmt::format("virtual time: {:.3f} ms\n", double(r.virtualTimeNs) / 1e6);
  out += fmt::format("pool: {} bytes in {} allocations\n", r.poolBytes, r.poolAllocations);
  out += "accesses:";
  for (const auto& [kind, count] : r.accessCounts) out += fmt::format(" {}={}", kind, count);
  out += "\n";
  if (!r.events.empty()) {
    out += "events:\n";
    for (const std::string& e : r.events) out += "  " + e + "\n";
  }
  return out;
}

nlohmann::json ToJson(const BootReport& r) {
  nlohmann::json j;
  j["entry_status"] = r.entryStatus;
  j["graphics_ppi"] = r.graphicsPpiFound;
  j["services"] = nlohmann::json::array();
  for (const ServiceResult& s : r.services) {
    j["services"].push_back({{"name", s.name}, {"status", s.status},
                             {"status_name", StatusName(s.status)}});
  }
  j["virtual_time_ns"] = r.virtualTimeNs;
  j["pool_bytes"] = r.poolBytes;
  j["pool_allocations"] = r.poolAllocations;
  for (const auto& [kind, count] : r.accessCounts) j["accesses"][kind] = count;
  j["events"] = r.events;
  j["ok"] = r.Succeeded();
  return j;
}

}  // namespace tools

// ConfigResultCode: result word of a module's configuration call.
// Bits 31-28 layer (0x2 apply, 0x3 store, 0x4 CLI; 0x8 added on failure),
// 27-20 module id, 15-8 id of the running function, 7-0 error number.
#pragma once

#include <cstddef>
#include <cstdint>

using ConfigResultCode = uint32_t;

enum : uint32_t {
  CFG_LAYER_APPLY = 0x2,
  CFG_LAYER_STORE = 0x3,
  CFG_LAYER_CLI = 0x4,
  CFG_LAYER_FAILED = 0x8,
};

constexpr ConfigResultCode configResultMake(uint32_t layer, uint32_t module, uint32_t funcId,
                                            uint32_t err) {
  return ((layer & 0xfu) << 28) | ((module & 0xffu) << 20) | ((funcId & 0xffu) << 8) | (err & 0xffu);
}
constexpr ConfigResultCode configResultSuccess(uint32_t layer, uint32_t module, uint32_t funcId) {
  return configResultMake(layer & ~CFG_LAYER_FAILED, module, funcId, 0);
}
// A failure always carries a non-zero error number, since callers test the low byte.
constexpr ConfigResultCode configResultFailure(uint32_t layer, uint32_t module, uint32_t funcId,
                                               uint32_t err) {
  return configResultMake(layer | CFG_LAYER_FAILED, module, funcId, err == 0 ? 1 : err);
}
constexpr bool configResultIsSuccess(ConfigResultCode c) { return (c & 0xffu) == 0; }
constexpr uint32_t configResultLayer(ConfigResultCode c) { return c >> 28; }
constexpr uint32_t configResultModule(ConfigResultCode c) { return (c >> 20) & 0xffu; }
constexpr uint32_t configResultFuncId(ConfigResultCode c) { return (c >> 8) & 0xffu; }
constexpr uint32_t configResultError(ConfigResultCode c) { return c & 0xffu; }

// Each program's table of the configuration function each module is running,
// all 0 at start: one 32-bit slot per layer and module, at index
// 15 * (63 * layer + module). Written without a lock.
constexpr size_t SHR_ERR_FUN_ID_BYTES = 30240;
extern uint32_t shr_err_fun_id[SHR_ERR_FUN_ID_BYTES / 4];
constexpr size_t errFunIdSlot(uint32_t layer, uint32_t module) { return 15 * (63 * layer + module); }

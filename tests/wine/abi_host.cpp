// Checks the plug-in's binary interface from a real Windows host program:
// the sixteen exports under plain names, the argument bytes each entry
// point removes from the stack, and Elapse's hidden result pointer.
#include <cstdint>
#include <cstring>

#include "host_harness.h"

namespace {

#if defined(_M_IX86) || defined(__i386__)
// Pushes `count` words (args[0] ends at the lowest address, as a host
// pushes them), calls `function`, and reports how many bytes the callee
// removed from the stack. Returns the callee's EAX.
uint32_t CallMeasured(const void* function, const uint32_t* args, uint32_t count, uint32_t& removedBytes) {
    uint32_t eax = 0;
    uint32_t leftover = count;
    __asm__ __volatile__(
        "movl %%esp, %%esi\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "decl %%ecx\n\t"
        "pushl (%%edi,%%ecx,4)\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esi, %%ecx\n\t"
        "subl %%esp, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(eax), "+c"(leftover)
        : "b"(function), "D"(args)
        : "edx", "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    removedBytes = count * 4U - leftover;
    return eax;
}

void CheckArgumentBytes(HMODULE library) {
    struct Expected {
        const char* name;
        uint32_t bytes;
    };
    // Elapse: hidden result pointer, VehicleState (40), panel and sound pointers.
    const Expected table[] = {
        {"Load", 0},        {"Dispose", 0},   {"GetPluginVersion", 0}, {"SetVehicleSpec", 20},
        {"Initialize", 4},  {"Elapse", 52},   {"SetPower", 4},         {"SetBrake", 4},
        {"SetReverser", 4}, {"KeyDown", 4},   {"KeyUp", 4},            {"HornBlow", 4},
        {"DoorOpen", 0},    {"DoorClose", 0}, {"SetSignal", 4},        {"SetBeaconData", 16},
    };
    static int32_t panel[256];
    static int32_t sound[256];
    static unsigned char storage[64];
    for (const Expected& entry : table) {
        const void* function = reinterpret_cast<const void*>(GetProcAddress(library, entry.name));
        if (function == nullptr) {
            continue;  // reported by LoadPlugin
        }
        uint32_t args[16] = {};
        const uint32_t words = entry.bytes / 4U;
        if (std::strcmp(entry.name, "Elapse") == 0) {
            std::memset(storage, 0xA5, sizeof storage);
            args[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(storage));
            args[11] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(panel));
            args[12] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sound));
        } else if (std::strcmp(entry.name, "SetVehicleSpec") == 0) {
            args[0] = 8;  // brake notches
        }
        // Three spare words above the arguments: a callee that removes too
        // much takes some of them, and the count shows it.
        uint32_t removed = 0;
        const uint32_t eax = CallMeasured(function, args, words + 3, removed);
        if (removed != entry.bytes) {
            std::printf("%s removed %u argument bytes, expected %u\n", entry.name, removed, entry.bytes);
            ++host::Failures;
        }
        if (std::strcmp(entry.name, "Elapse") == 0) {
            HOST_CHECK_EQ(eax, reinterpret_cast<uintptr_t>(storage));
            for (std::size_t i = 12; i < sizeof storage; ++i) {
                HOST_CHECK_EQ(storage[i], 0xA5);
            }
        }
        if (std::strcmp(entry.name, "GetPluginVersion") == 0) {
            HOST_CHECK_EQ(eax, 0x00020000);
        }
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: abi_host <plugin.dll>\n");
        return 2;
    }
    host::Plugin plugin;
    if (!host::LoadPlugin(argv[1], plugin)) {
        return host::Finish("abi_host");
    }
    // The version is known before Load.
    HOST_CHECK_EQ(plugin.GetPluginVersion(), 0x00020000);
    plugin.Load();

#if defined(_M_IX86) || defined(__i386__)
    CheckArgumentBytes(plugin.library);
#endif

    // The host compiler's own way of calling Elapse: result storage in the
    // caller's frame, guard words around it untouched.
    VehicleSpec spec{};
    spec.brakeNotches = 8;
    plugin.SetVehicleSpec(spec);
    plugin.Initialize(0);
    static int32_t panel[256];
    static int32_t sound[256];
    struct Guarded {
        uint32_t before;
        Handles handles;
        uint32_t after;
    } guarded{0xDEADBEEFU, {-1, -1, -1}, 0xFEEDFACEU};
    plugin.SetBrake(3);
    plugin.SetPower(2);
    plugin.SetReverser(1);
    guarded.handles = plugin.Elapse(host::Frame(0.0F, 1000), panel, sound);
    HOST_CHECK_EQ(guarded.before, 0xDEADBEEFU);
    HOST_CHECK_EQ(guarded.after, 0xFEEDFACEU);
    HOST_CHECK_EQ(guarded.handles.reverser, 1);
    HOST_CHECK_EQ(plugin.GetPluginVersion(), 0x00020000);

    plugin.Dispose();
    FreeLibrary(plugin.library);
    return host::Finish("abi_host");
}

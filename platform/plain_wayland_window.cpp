#include "platform/plain_wayland_window.h"

#include <SDL_vulkan.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// The parts of Vulkan's interface SDL asks about, as Vulkan spells them.
using VkResult = std::int32_t;
constexpr VkResult kVkSuccess = 0, kVkIncomplete = 5;
struct VkExtensionProperties {
  char extensionName[256];
  std::uint32_t specVersion;
};
using VkVoidFunction = void (*)();
using GetInstanceProcAddr = VkVoidFunction (*)(void* instance, const char* name);

// Only while SDL reads a plain window's library does the program answer
// for Vulkan; otherwise the real loader's answers are passed on, should
// anything in the process use Vulkan.
std::atomic<bool> answering{false};

VkResult enumerate_surface_extensions(const char* layer, std::uint32_t* count, VkExtensionProperties* properties) {
  static constexpr const char* kNames[] = {"VK_KHR_surface", "VK_KHR_wayland_surface"};
  constexpr std::uint32_t kCount = 2;
  if (layer) {
    *count = 0;
    return kVkSuccess;
  }
  if (!properties) {
    *count = kCount;
    return kVkSuccess;
  }
  const std::uint32_t given = *count < kCount ? *count : kCount;
  for (std::uint32_t i = 0; i < given; ++i) {
    std::memset(&properties[i], 0, sizeof properties[i]);
    std::strncpy(properties[i].extensionName, kNames[i], sizeof properties[i].extensionName - 1);
    properties[i].specVersion = 1;
  }
  *count = given;
  return given < kCount ? kVkIncomplete : kVkSuccess;
}

GetInstanceProcAddr real_loader() {
  static const GetInstanceProcAddr real = [] {
    void* library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<GetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr")) : nullptr;
  }();
  return real;
}

}  // namespace

// Found by SDL in the program's own symbols (the program is linked to
// export this one name).
extern "C" __attribute__((visibility("default"))) VkVoidFunction vkGetInstanceProcAddr(void* instance,
                                                                                       const char* name) {
  if (answering) {
    if (!instance && std::strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0) {
      return reinterpret_cast<VkVoidFunction>(&enumerate_surface_extensions);
    }
    return nullptr;
  }
  const GetInstanceProcAddr real = real_loader();
  return real ? real(instance, name) : nullptr;
}

namespace mirupon::render {

Uint32 begin_plain_wayland_window() {
  // An empty name opens the program itself, whose symbols hold the answer.
  answering = true;
  const bool loaded = SDL_Vulkan_LoadLibrary("") == 0;
  answering = false;
  return loaded ? SDL_WINDOW_VULKAN : 0;
}

void end_plain_wayland_window() {
  // The window holds the library from here on, and lets it go with itself.
  SDL_Vulkan_UnloadLibrary();
}

}  // namespace mirupon::render

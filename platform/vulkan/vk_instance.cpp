// The process-wide Vulkan instance, the validation layer's messenger
// (BRIMORA_VULKAN_VALIDATION) and the choice of the physical device.
#include "vk_instance.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "driver_hint.h"
#include "platform_log.h"
#include "run_stats.h"
#include "vulkan_surface.h"

namespace brimora::vk {

bool HasExtension(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const auto& e : list) {
    if (std::strcmp(e.extensionName, name) == 0) return true;
  }
  return false;
}

namespace {

// Heap-held and never freed, as the instance itself: the start-up warm-up's
// thread may still be creating it while the process runs its exit handlers.
std::mutex& InstanceMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
std::weak_ptr<Instance>& CurrentInstance() {
  static auto* instance = new std::weak_ptr<Instance>();
  return *instance;
}

int DeviceRank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
    default: return 4;
  }
}

// BRIMORA_VULKAN_VALIDATION=1 runs the layer under Khronos' validation layer
// with synchronization validation and best practices on, and makes every
// warning or error it reports fatal: the message is printed and the process
// ends with status 70, so no test can pass over one.
const char kValidationLayer[] = "VK_LAYER_KHRONOS_validation";
const int kValidationExitStatus = 70;

bool ValidationRequested() {
  const char* value = std::getenv("BRIMORA_VULKAN_VALIDATION");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

[[noreturn]] void EndForValidation(const char* text) {
  log::Line(std::string("brimora-vulkan: validation: ") + text);
  std::_Exit(kValidationExitStatus);
}

// Messages that do not apply to this layer, by the validation layer's ID
// (and, for advice, only as the performance warning it is).
bool IgnoredValidationMessage(const char* id, VkDebugUtilsMessageTypeFlagsEXT types) {
  struct Ignored {
    const char* id;
    bool performanceOnly;
  };
  static const Ignored kIgnored[] = {
      // The debugging extensions are enabled only in this mode, precisely to
      // receive these messages; the advice to avoid them outside debugging
      // is already followed.
      {"UNASSIGNED-BestPractices-vkCreateInstance-specialuse-extension-debugging", false},
      // Advice to copy from TRANSFER_SRC_OPTIMAL rather than GENERAL. Every
      // image of the layer lives in GENERAL, with a full barrier between
      // uses (vk_device.h, Image): one layout for draws, clears, copies and
      // presentation, chosen over per-use transitions. Real layout faults
      // are reported under their own VUIDs as errors and still count.
      {"UNASSIGNED-CoreValidation-DrawState-InvalidImageLayout", true},
  };
  if (id == nullptr) return false;
  for (const Ignored& ignored : kIgnored) {
    if (std::strcmp(id, ignored.id) == 0 &&
        (!ignored.performanceOnly || types == VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT)) {
      return true;
    }
  }
  return false;
}

VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT /*severity*/,
                                                   VkDebugUtilsMessageTypeFlagsEXT types,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                   void* /*user*/) {
  if (IgnoredValidationMessage(data->pMessageIdName, types)) return VK_FALSE;
  EndForValidation(data->pMessage != nullptr ? data->pMessage : "(a message without text)");
}

VkDebugUtilsMessengerCreateInfoEXT ValidationMessengerInfo() {
  VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  info.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = OnValidationMessage;
  return info;
}

}  // namespace

// --- Instance ----------------------------------------------------------------

std::shared_ptr<Instance> Instance::Acquire(std::string* error) {
  stats::Span span("acquire_instance");
  std::lock_guard<std::mutex> lock(InstanceMutex());
  if (auto existing = CurrentInstance().lock()) return existing;

  uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) {
    if (error) *error = "no Vulkan loader";
    return nullptr;
  }
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());

  std::vector<const char*> extensions;
  bool surface = HasExtension(available, VK_KHR_SURFACE_EXTENSION_NAME);
  if (surface) {
    extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    // The window-system extensions the room's windows may need; whichever
    // exist here.
    for (const char* name : wsi::VulkanSurfaceExtensions()) {
      if (HasExtension(available, name)) extensions.push_back(name);
    }
  }

  const bool validation = ValidationRequested();
  std::vector<const char*> layers;
  if (validation) {
    uint32_t layerCount = 0;
    vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
    std::vector<VkLayerProperties> installed(layerCount);
    vkEnumerateInstanceLayerProperties(&layerCount, installed.data());
    bool found = false;
    for (const VkLayerProperties& layer : installed) found = found || std::strcmp(layer.layerName, kValidationLayer) == 0;
    if (!found) EndForValidation("VK_LAYER_KHRONOS_validation is not installed (Debian package vulkan-validationlayers)");
    layers.push_back(kValidationLayer);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
  }
  // The messenger also hears what vkCreateInstance and vkDestroyInstance report.
  VkDebugUtilsMessengerCreateInfoEXT messengerInfo = ValidationMessengerInfo();
  const VkValidationFeatureEnableEXT enabledChecks[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT,
                                                        VK_VALIDATION_FEATURE_ENABLE_BEST_PRACTICES_EXT};
  VkValidationFeaturesEXT checks{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  checks.pNext = &messengerInfo;
  checks.enabledValidationFeatureCount = 2;
  checks.pEnabledValidationFeatures = enabledChecks;

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Brimora";
  app.pEngineName = "brimora-d3d11-on-vulkan";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  if (validation) info.pNext = &checks;

  std::shared_ptr<Instance> instance(new Instance());
  VkResult result = vkCreateInstance(&info, nullptr, &instance->instance_);
  if (result != VK_SUCCESS) {
    if (result == VK_ERROR_INCOMPATIBLE_DRIVER) ReportNoVulkanDriver();
    if (error) *error = "vkCreateInstance failed (" + std::to_string(result) + ")";
    return nullptr;
  }
  instance->surfaceSupport_ = surface;
  if (validation) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance->instance_, "vkCreateDebugUtilsMessengerEXT"));
    if (create == nullptr || create(instance->instance_, &messengerInfo, nullptr, &instance->messenger_) != VK_SUCCESS) {
      EndForValidation("cannot create the messenger");
    }
  }
  CurrentInstance() = instance;
  // The first instance is kept until the process ends. Destroying it lets the
  // loader unload the driver, whose own global allocations (lavapipe's) then
  // become unreachable and are reported as leaks by LeakSanitizer.
  static const auto* const keptForTheProcess = new std::shared_ptr<Instance>(instance);
  (void)keptForTheProcess;
  return instance;
}

Instance::~Instance() {
  if (messenger_ != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr) destroy(instance_, messenger_, nullptr);
  }
  if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

VkPhysicalDevice Instance::ChoosePhysicalDevice() const {
  stats::Span span("physical_device");
  std::call_once(chosenOnce_, [this] { chosen_ = FindPhysicalDevice(); });
  return chosen_;
}

VkPhysicalDevice Instance::FindPhysicalDevice() const {
  uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance_, &count, nullptr) != VK_SUCCESS || count == 0) {
    ReportNoVulkanDriver();
    return VK_NULL_HANDLE;
  }
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance_, &count, devices.data());
  VkPhysicalDevice best = VK_NULL_HANDLE;
  int bestRank = 100;
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    if (p.apiVersion < VK_API_VERSION_1_1) continue;  // negative viewport heights
    int rank = DeviceRank(p.deviceType);
    if (rank < bestRank) {
      bestRank = rank;
      best = d;
    }
  }
  if (best == VK_NULL_HANDLE) ReportNoVulkanDriver();
  return best;
}

}  // namespace brimora::vk

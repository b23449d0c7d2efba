#include "vk_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "startup_trace.h"
#include "vk_warmup.h"
#include <mutex>

#include "driver_hint.h"

namespace brimora::vk {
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

bool HasExtension(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const auto& e : list) {
    if (std::strcmp(e.extensionName, name) == 0) return true;
  }
  return false;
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
  std::fprintf(stderr, "brimora-vulkan: validation: %s\n", text);
  std::fflush(stderr);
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
  trace::Span span("acquire_instance");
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
    // The window-system extensions SDL may ask for; whichever exist here.
    for (const char* name : {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface"}) {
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
  trace::Span span("physical_device");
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

// --- Formats -------------------------------------------------------------------

bool IsDepthFormat(VkFormat format) {
  switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
      return true;
    default:
      return false;
  }
}

bool HasStencil(VkFormat format) {
  return format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT ||
         format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// --- Buffer --------------------------------------------------------------------

Buffer::Buffer(Device* device, VkDeviceSize size, VkBufferUsageFlags usage)
    : device_(device), size_(size) {
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size == 0 ? 4 : size;
  info.usage = usage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkDevice dev = device_->handle();
  if (vkCreateBuffer(dev, &info, nullptr, &buffer_) != VK_SUCCESS) {
    buffer_ = VK_NULL_HANDLE;
    return;
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(dev, buffer_, &req);
  uint32_t type = device_->FindMemoryType(
      req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type == UINT32_MAX || !device_->AllocateMemory(req, type, false, true, &memory_) ||
      vkBindBufferMemory(dev, buffer_, memory_.memory, memory_.offset) != VK_SUCCESS) {
    vkDestroyBuffer(dev, buffer_, nullptr);
    if (memory_.memory != VK_NULL_HANDLE) device_->FreeMemory(memory_);
    buffer_ = VK_NULL_HANDLE;
    memory_ = MemoryRange();
    return;
  }
  mapped_ = memory_.mapped;
  std::memset(mapped_, 0, static_cast<size_t>(size));  // D3D buffers start zeroed
}

Buffer::~Buffer() {
  VkDevice dev = device_->handle();
  if (buffer_ != VK_NULL_HANDLE) vkDestroyBuffer(dev, buffer_, nullptr);
  if (memory_.memory != VK_NULL_HANDLE) device_->FreeMemory(memory_);
}

// --- Image ---------------------------------------------------------------------

Image::Image(Device* device, uint32_t width, uint32_t height, VkFormat format,
             VkImageUsageFlags usage)
    : device_(device), format_(format), width_(width), height_(height), usage_(usage) {
  aspects_ = IsDepthFormat(format)
                 ? (VK_IMAGE_ASPECT_DEPTH_BIT | (HasStencil(format) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0))
                 : VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkDevice dev = device_->handle();
  if (vkCreateImage(dev, &info, nullptr, &image_) != VK_SUCCESS) {
    image_ = VK_NULL_HANDLE;
    return;
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(dev, image_, &req);
  uint32_t type = device_->FindMemoryType(req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type == UINT32_MAX || !device_->AllocateMemory(req, type, true, false, &memory_) ||
      vkBindImageMemory(dev, image_, memory_.memory, memory_.offset) != VK_SUCCESS) {
    vkDestroyImage(dev, image_, nullptr);
    if (memory_.memory != VK_NULL_HANDLE) device_->FreeMemory(memory_);
    image_ = VK_NULL_HANDLE;
    memory_ = MemoryRange();
    return;
  }
  // Into GENERAL for good, with defined (zero) contents as D3D textures have.
  VkCommandBuffer cmd = device_->Commands();
  device_->Barrier();
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = 0;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image_;
  barrier.subresourceRange = {aspects_, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, kStagesUsed, 0,
                       0, nullptr, 0, nullptr, 1, &barrier);
  if (usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) {
    VkImageSubresourceRange range{aspects_, 0, 1, 0, 1};
    if (IsDepthFormat(format)) {
      VkClearDepthStencilValue zero{0.0f, 0};
      vkCmdClearDepthStencilImage(cmd, image_, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
    } else {
      VkClearColorValue zero{};
      vkCmdClearColorImage(cmd, image_, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
    }
  }
  device_->Barrier();
}

std::shared_ptr<Image> Image::Create(Device* device, uint32_t width, uint32_t height,
                                     VkFormat format, VkImageUsageFlags usage) {
  auto image = std::make_shared<Image>(device, width, height, format, usage);
  if (!image->valid()) return nullptr;
  device->Track(image);
  return image;
}

Image::~Image() {
  VkDevice dev = device_->handle();
  if (image_ != VK_NULL_HANDLE) vkDestroyImage(dev, image_, nullptr);
  if (memory_.memory != VK_NULL_HANDLE) device_->FreeMemory(memory_);
}

ImageView::ImageView(Device* device, std::shared_ptr<Image> image)
    : device_(device), image_(std::move(image)) {
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = image_->handle();
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = image_->format();
  info.subresourceRange = {image_->aspects(), 0, 1, 0, 1};
  if (vkCreateImageView(device_->handle(), &info, nullptr, &view_) != VK_SUCCESS) {
    view_ = VK_NULL_HANDLE;
  }
}

ImageView::~ImageView() {
  if (view_ != VK_NULL_HANDLE) vkDestroyImageView(device_->handle(), view_, nullptr);
}

Handle::~Handle() {
  if (handle_ != 0) destroy_(device_->handle(), handle_);
}

// --- Device --------------------------------------------------------------------

std::shared_ptr<Device> Device::Create(std::string* error) {
  if (std::shared_ptr<Device> warm = TakeWarmDevice()) return warm;
  return CreateNew(error);
}

std::shared_ptr<Device> Device::CreateNew(std::string* error) {
  std::shared_ptr<Device> device(new Device());
  if (!device->Init(error)) return nullptr;
  return device;
}

bool Device::Init(std::string* error) {
  trace::Span span("device");
  instance_ = Instance::Acquire(error);
  if (!instance_) return false;
  physical_ = instance_->ChoosePhysicalDevice();
  if (physical_ == VK_NULL_HANDLE) {
    if (error) *error = "no Vulkan 1.1 device";
    return false;
  }
  vkGetPhysicalDeviceProperties(physical_, &properties_);
  vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);

  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, families.data());
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      queueFamily_ = i;
      found = true;
      break;
    }
  }
  if (!found) {
    if (error) *error = "no graphics queue";
    return false;
  }

  vkEnumerateDeviceExtensionProperties(physical_, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateDeviceExtensionProperties(physical_, nullptr, &count, available.data());
  std::vector<const char*> extensions;
  if (instance_->hasSurfaceSupport() && HasExtension(available, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    hasSwapchain_ = true;
  }

  VkPhysicalDeviceFeatures supported;
  vkGetPhysicalDeviceFeatures(physical_, &supported);
  features_ = {};
  features_.depthClamp = supported.depthClamp;          // DepthClipEnable = FALSE
  features_.fillModeNonSolid = supported.fillModeNonSolid;  // D3D11_FILL_WIREFRAME
  features_.depthBiasClamp = supported.depthBiasClamp;

  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = queueFamily_;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.pEnabledFeatures = &features_;
  VkResult result = vkCreateDevice(physical_, &info, nullptr, &device_);
  if (result != VK_SUCCESS) {
    device_ = VK_NULL_HANDLE;
    if (error) *error = "vkCreateDevice failed (" + std::to_string(result) + ")";
    return false;
  }
  vkGetDeviceQueue(device_, queueFamily_, 0, &queue_);

  const VkFormatFeatureFlags depthUse = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
  for (VkFormat f : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT}) {
    if (SupportsFormat(f, depthUse)) {
      depthStencilFormat_ = f;
      break;
    }
  }

  for (Slot& slot : slots_) {
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.queueFamilyIndex = queueFamily_;
    pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateCommandPool(device_, &pool, nullptr, &slot.pool) != VK_SUCCESS ||
        vkCreateFence(device_, &fence, nullptr, &slot.fence) != VK_SUCCESS) {
      if (error) *error = "out of memory creating command pools";
      return false;
    }
    alloc.commandPool = slot.pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(device_, &alloc, &slot.commands) != VK_SUCCESS) {
      if (error) *error = "out of memory creating command buffers";
      return false;
    }
  }
  return true;
}

Device::~Device() {
  if (device_ == VK_NULL_HANDLE) return;
  if (open_) Submit();
  vkDeviceWaitIdle(device_);
  for (Slot& slot : slots_) {
    slot.tracked.clear();  // destroys what only the batches still held
    for (VkDescriptorPool p : slot.descriptorPools) vkDestroyDescriptorPool(device_, p, nullptr);
    if (slot.fence != VK_NULL_HANDLE) vkDestroyFence(device_, slot.fence, nullptr);
    if (slot.pool != VK_NULL_HANDLE) vkDestroyCommandPool(device_, slot.pool, nullptr);
  }
  for (MemoryBlock& block : blocks_) vkFreeMemory(device_, block.memory, nullptr);
  vkDestroyDevice(device_, nullptr);
}

// --- Memory ----------------------------------------------------------------------

namespace {

// Requests up to this size share blocks of kMemoryBlockSize; larger ones (at
// least the size best practices call small) get an allocation of their own.
constexpr VkDeviceSize kMemoryBlockSize = 4 << 20;
constexpr VkDeviceSize kSharedRequestLimit = 256 << 10;

VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace

bool Device::AllocateMemory(const VkMemoryRequirements& req, uint32_t type, bool image, bool map,
                            MemoryRange* range) {
  *range = MemoryRange();
  if (req.size > kSharedRequestLimit) {
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type;
    if (vkAllocateMemory(device_, &alloc, nullptr, &range->memory) != VK_SUCCESS) {
      range->memory = VK_NULL_HANDLE;
      return false;
    }
    void* mapped = nullptr;
    if (map && vkMapMemory(device_, range->memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
      vkFreeMemory(device_, range->memory, nullptr);
      range->memory = VK_NULL_HANDLE;
      return false;
    }
    range->size = req.size;
    range->mapped = static_cast<uint8_t*>(mapped);
    return true;
  }

  std::lock_guard<std::mutex> lock(memoryMutex_);
  for (size_t pass = 0; pass < 2; ++pass) {
    for (size_t b = 0; b < blocks_.size(); ++b) {
      MemoryBlock& block = blocks_[b];
      if (block.type != type || block.image != image || (map && block.mapped == nullptr)) continue;
      for (auto it = block.free.begin(); it != block.free.end(); ++it) {
        const VkDeviceSize start = AlignUp(it->first, req.alignment);
        const VkDeviceSize end = it->first + it->second;
        if (start + req.size > end) continue;
        const VkDeviceSize before = start - it->first;
        const VkDeviceSize freeStart = it->first;
        block.free.erase(it);
        if (before > 0) block.free[freeStart] = before;
        if (start + req.size < end) block.free[start + req.size] = end - (start + req.size);
        range->memory = block.memory;
        range->offset = start;
        range->size = req.size;
        range->mapped = block.mapped != nullptr ? block.mapped + start : nullptr;
        range->block = b;
        return true;
      }
    }
    if (pass == 1) break;
    // No block has room: add one. Host-visible blocks are mapped whole, once.
    MemoryBlock block;
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = kMemoryBlockSize;
    alloc.memoryTypeIndex = type;
    if (vkAllocateMemory(device_, &alloc, nullptr, &block.memory) != VK_SUCCESS) return false;
    void* mapped = nullptr;
    if (map && vkMapMemory(device_, block.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
      vkFreeMemory(device_, block.memory, nullptr);
      return false;
    }
    block.type = type;
    block.image = image;
    block.mapped = static_cast<uint8_t*>(mapped);
    block.free[0] = kMemoryBlockSize;
    blocks_.push_back(std::move(block));
  }
  return false;
}

void Device::FreeMemory(const MemoryRange& range) {
  if (range.block == SIZE_MAX) {
    vkFreeMemory(device_, range.memory, nullptr);
    return;
  }
  std::lock_guard<std::mutex> lock(memoryMutex_);
  std::map<VkDeviceSize, VkDeviceSize>& free = blocks_[range.block].free;
  auto it = free.emplace(range.offset, range.size).first;
  auto next = std::next(it);
  if (next != free.end() && it->first + it->second == next->first) {
    it->second += next->second;
    free.erase(next);
  }
  if (it != free.begin()) {
    auto previous = std::prev(it);
    if (previous->first + previous->second == it->first) {
      previous->second += it->second;
      free.erase(it);
    }
  }
}

bool Device::SupportsFormat(VkFormat format, VkFormatFeatureFlags features) const {
  VkFormatProperties props;
  vkGetPhysicalDeviceFormatProperties(physical_, format, &props);
  return (props.optimalTilingFeatures & features) == features;
}

uint32_t Device::FindMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required,
                                VkMemoryPropertyFlags preferred) const {
  uint32_t fallback = UINT32_MAX;
  for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
    if (!(typeBits & (1u << i))) continue;
    VkMemoryPropertyFlags flags = memory_.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    if ((flags & preferred) == preferred) return i;
    if (fallback == UINT32_MAX) fallback = i;
  }
  return fallback;
}

void Device::Retire(Slot& slot) {
  if (slot.pending) {
    VkResult r = vkWaitForFences(device_, 1, &slot.fence, VK_TRUE, UINT64_MAX);
    if (r == VK_ERROR_DEVICE_LOST) lost_ = true;
    slot.pending = false;
  }
  slot.tracked.clear();
}

VkCommandBuffer Device::Commands() {
  Slot& slot = slots_[current_];
  if (!open_) {
    Retire(slot);
    vkResetFences(device_, 1, &slot.fence);
    vkResetCommandPool(device_, slot.pool, 0);
    for (VkDescriptorPool p : slot.descriptorPools) vkResetDescriptorPool(device_, p, 0);
    slot.descriptorPoolInUse = 0;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(slot.commands, &begin);
    open_ = true;
  }
  return slot.commands;
}

void Device::Track(std::shared_ptr<const void> object) {
  Commands();
  slots_[current_].tracked.push_back(std::move(object));
}

void Device::Barrier() {
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(Commands(), kStagesUsed,
                       kStagesUsed, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

VkDescriptorPool Device::NewDescriptorPool() {
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1024};
  VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  info.maxSets = 256;
  info.poolSizeCount = 1;
  info.pPoolSizes = &size;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (vkCreateDescriptorPool(device_, &info, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
  return pool;
}

VkDescriptorSet Device::AllocateDescriptorSet(VkDescriptorSetLayout layout) {
  Commands();
  Slot& slot = slots_[current_];
  for (;;) {
    if (slot.descriptorPoolInUse == slot.descriptorPools.size()) {
      VkDescriptorPool pool = NewDescriptorPool();
      if (pool == VK_NULL_HANDLE) return VK_NULL_HANDLE;
      slot.descriptorPools.push_back(pool);
    }
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = slot.descriptorPools[slot.descriptorPoolInUse];
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkResult r = vkAllocateDescriptorSets(device_, &info, &set);
    if (r == VK_SUCCESS) return set;
    if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) return VK_NULL_HANDLE;
    ++slot.descriptorPoolInUse;  // this pool is full: go on with the next one
  }
}

VkResult Device::Submit(VkSemaphore wait, VkPipelineStageFlags waitStage, VkSemaphore signal) {
  if (!open_ && wait == VK_NULL_HANDLE && signal == VK_NULL_HANDLE) return VK_SUCCESS;
  VkCommandBuffer cmd = Commands();
  Slot& slot = slots_[current_];
  vkEndCommandBuffer(cmd);
  VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  info.commandBufferCount = 1;
  info.pCommandBuffers = &cmd;
  if (wait != VK_NULL_HANDLE) {
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &wait;
    info.pWaitDstStageMask = &waitStage;
  }
  if (signal != VK_NULL_HANDLE) {
    info.signalSemaphoreCount = 1;
    info.pSignalSemaphores = &signal;
  }
  VkResult r = vkQueueSubmit(queue_, 1, &info, slot.fence);
  open_ = false;
  if (r == VK_SUCCESS) {
    slot.pending = true;
  } else {
    if (r == VK_ERROR_DEVICE_LOST) lost_ = true;
    slot.tracked.clear();
  }
  current_ = (current_ + 1) % kSlots;
  return r;
}

VkResult Device::Finish() {
  VkResult r = Submit();
  for (Slot& slot : slots_) Retire(slot);
  if (lost_) return VK_ERROR_DEVICE_LOST;
  return r;
}

}  // namespace brimora::vk

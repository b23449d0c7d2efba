// The device memory sub-allocator: small requests share blocks per memory
// type (buffers and images apart), large ones get an allocation of their own.
#include <iterator>

#include "vk_device.h"

namespace brimora::vk {

namespace {

// Requests up to this size share blocks of kMemoryBlockSize; larger ones (at
// least the size best practices call small) get an allocation of their own.
constexpr VkDeviceSize kMemoryBlockSize = 4 << 20;
constexpr VkDeviceSize kSharedRequestLimit = 256 << 10;

// Divides rather than masks, so the alignment need not be a power of two; 0 and 1 leave the value
// as it is. Value 100 with alignment 256 gives (100 + 255) / 256 * 256 = 256.
VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// Above kSharedRequestLimit the range gets its own vkAllocateMemory and keeps its default `block`,
// which FreeMemory tells apart from a block index. That path touches no shared state, so it runs
// without memoryMutex_. Smaller requests are cut first-fit from blocks_.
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
  // The first pass searches the existing blocks and, failing that, appends a fresh one; the second
  // pass then finds room in it, as offset 0 suits any alignment.
  for (size_t pass = 0; pass < 2; ++pass) {
    for (size_t b = 0; b < blocks_.size(); ++b) {
      MemoryBlock& block = blocks_[b];
      // A mapped block may also serve a request that does not ask for mapping, but not the other
      // way round.
      if (block.type != type || block.image != image || (map && block.mapped == nullptr)) continue;
      for (auto it = block.free.begin(); it != block.free.end(); ++it) {
        // A free extent {100: 1000} asked for 300 bytes aligned to 256 gives start 256 and end
        // 1100. It is replaced by {100: 156} in front and {556: 544} behind, so the alignment gap
        // stays usable.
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
        // Ranges remember their block by index, so elements of blocks_ must not be removed or
        // reordered while ranges are out.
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

// Puts the extent back and merges it with free neighbours, so that later requests see one large
// extent. With {0: 256, 768: 256} free, returning 512 bytes at 256 first gives {256: 768}, then
// {0: 1024}. An emptied block stays allocated for reuse.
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

// Returns the first allowed type with all required and preferred flags, else the first with the
// required ones, else UINT32_MAX, which callers must check before using it as an index.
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

}  // namespace brimora::vk

// The command stream: batches recorded into per-slot command buffers,
// barriers, descriptor sets per batch, submission and completion.
#include "vk_device.h"

namespace brimora::vk {

// Waits for the slot's last batch, then drops the references that kept its resources alive; the
// other order could destroy a buffer the GPU still reads. Commands runs this before reusing a
// slot, Finish on every slot. Without pending there is no wait, because a fence that was never
// submitted would block forever.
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
    // Retire comes first because neither the fence nor the pools may be reset while their batch is
    // still executing.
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
  // Opening a batch clears the slot's tracked list, so it has to happen before the push or the new
  // reference would be dropped.
  Commands();
  slots_[current_].tracked.push_back(std::move(object));
}

void Device::Barrier() {
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  // Only earlier writes need to be made visible; a write after a read needs just the execution
  // order given by the stage masks.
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
  // Opening a batch resets the slot's descriptor pools, which would invalidate a set allocated
  // beforehand.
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
    // The queue did not accept this batch, so its references can go now. pending stays false,
    // which keeps Retire from waiting on the fence.
    slot.tracked.clear();
  }
  // With two slots the index runs 0, 1, 0, so opening the third batch waits for the first while
  // the second may still be running.
  current_ = (current_ + 1) % kSlots;
  return r;
}

VkResult Device::Finish() {
  VkResult r = Submit();
  for (Slot& slot : slots_) Retire(slot);
  // The fence waits above can discover a lost device even when the submission succeeded, so this
  // takes precedence over r.
  if (lost_) return VK_ERROR_DEVICE_LOST;
  return r;
}

}  // namespace brimora::vk

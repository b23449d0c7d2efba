// Render passes and graphics pipelines for the Direct3D 11 layer's draws.
//
// Every render pass loads and stores its attachments and keeps them in the
// GENERAL layout (see Image), so a draw can start and end a pass anywhere in
// the command stream. Viewport, scissor and stencil reference are dynamic.
#ifndef BRIMORA_PLATFORM_VULKAN_VK_PIPELINE_H
#define BRIMORA_PLATFORM_VULKAN_VK_PIPELINE_H

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brimora::vk {

// A render pass with one colour attachment (`color` may be UNDEFINED for
// none) and an optional depth-stencil one. VK_NULL_HANDLE on failure.
VkRenderPass CreateRenderPass(VkDevice device, VkFormat color, VkFormat depth);

struct GraphicsPipelineDesc {
  VkShaderModule vertexModule = VK_NULL_HANDLE;
  std::string vertexEntry;
  VkShaderModule fragmentModule = VK_NULL_HANDLE;  // may be null: depth-only
  std::string fragmentEntry;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkRenderPass renderPass = VK_NULL_HANDLE;
  bool hasColor = true;
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineRasterizationStateCreateInfo raster{};
  VkPipelineDepthStencilStateCreateInfo depthStencil{};
};

// VK_NULL_HANDLE on failure.
VkPipeline CreateGraphicsPipeline(VkDevice device, const GraphicsPipelineDesc& desc);

// One descriptor set layout (set 0) and the pipeline layout made of it.
struct PipelineLayout {
  VkDescriptorSetLayout set = VK_NULL_HANDLE;
  VkPipelineLayout pipeline = VK_NULL_HANDLE;
};

// The render passes, pipeline layouts and pipelines one device has made,
// each made once and kept until the cache is destroyed (after the device
// has finished every batch that used them).
class PipelineCache {
 public:
  explicit PipelineCache(VkDevice device) : device_(device) {}
  ~PipelineCache();
  PipelineCache(const PipelineCache&) = delete;
  PipelineCache& operator=(const PipelineCache&) = delete;

  // See CreateRenderPass. VK_NULL_HANDLE on failure (not kept).
  VkRenderPass RenderPass(VkFormat color, VkFormat depth);
  // The layout kept under `key` (the ids of the programs it serves), or null.
  const PipelineLayout* FindLayout(std::pair<uint64_t, uint64_t> key) const;
  // Makes the layout for `key` from `bindings`; null on failure (not kept).
  const PipelineLayout* AddLayout(std::pair<uint64_t, uint64_t> key,
                                  const std::vector<VkDescriptorSetLayoutBinding>& bindings);
  // The pipeline kept under `key` (the state it is made from), or
  // VK_NULL_HANDLE when none is.
  VkPipeline FindPipeline(const std::string& key) const;
  // Makes the pipeline for `key`; VK_NULL_HANDLE on failure (not kept).
  VkPipeline AddPipeline(const std::string& key, const GraphicsPipelineDesc& desc);

 private:
  VkDevice device_;
  std::map<std::pair<VkFormat, VkFormat>, VkRenderPass> renderPasses_;
  std::map<std::pair<uint64_t, uint64_t>, PipelineLayout> layouts_;
  std::map<std::string, VkPipeline> pipelines_;
};

}  // namespace brimora::vk

#endif

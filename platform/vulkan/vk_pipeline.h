// Render passes and graphics pipelines for the Direct3D 11 layer's draws.
//
// Every render pass loads and stores its attachments and keeps them in the
// GENERAL layout (see Image), so a draw can start and end a pass anywhere in
// the command stream. Viewport, scissor and stencil reference are dynamic.
#ifndef BRIMORA_PLATFORM_VULKAN_VK_PIPELINE_H
#define BRIMORA_PLATFORM_VULKAN_VK_PIPELINE_H

#include <vulkan/vulkan.h>

#include <string>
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

}  // namespace brimora::vk

#endif

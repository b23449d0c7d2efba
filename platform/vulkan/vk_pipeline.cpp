/*
 * Builds Vulkan render passes and graphics pipelines and keeps them for reuse. PipelineCache looks
 * objects up by key: RenderPass creates a missing pass itself, while for layouts and pipelines the
 * caller tries the Find method first and calls the matching Add method on a miss. A pipeline's
 * description carries the layout and render pass it is built against, so those two have to exist
 * first. Failed creations are not stored, which means a later call tries again. The maps are used
 * without a lock, so callers must not use one cache from several threads at once.
 */
#include "vk_pipeline.h"

#include "run_stats.h"
#include "vk_device.h"

namespace brimora::vk {

// An UNDEFINED format adds no attachment and leaves its reference at VK_ATTACHMENT_UNUSED. Indexes
// follow the order of adding: with both formats colour is 0 and depth is 1, with depth alone depth
// is 0.
VkRenderPass CreateRenderPass(VkDevice device, VkFormat color, VkFormat depth) {
  std::vector<VkAttachmentDescription> attachments;
  VkAttachmentReference colorRef{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_GENERAL};
  VkAttachmentReference depthRef{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_GENERAL};
  auto add = [&](VkFormat format, bool stencil) {
    VkAttachmentDescription a{};
    a.format = format;
    a.samples = VK_SAMPLE_COUNT_1_BIT;
    // Loading and storing keep what earlier passes drew, so a clear has to be done separately from
    // this pass.
    a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // Colour and depth-only formats have no stencil data to preserve, hence DONT_CARE for them.
    a.stencilLoadOp = stencil ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a.stencilStoreOp = stencil ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean the pass makes no layout transition; the image must
    // already be in GENERAL when the pass begins.
    a.initialLayout = VK_IMAGE_LAYOUT_GENERAL;
    a.finalLayout = VK_IMAGE_LAYOUT_GENERAL;
    attachments.push_back(a);
    return static_cast<uint32_t>(attachments.size() - 1);
  };
  if (color != VK_FORMAT_UNDEFINED) colorRef.attachment = add(color, false);
  if (depth != VK_FORMAT_UNDEFINED) depthRef.attachment = add(depth, HasStencil(depth));

  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colorRef;
  subpass.pDepthStencilAttachment = &depthRef;

  // Work before and after the pass is ordered by the command stream's own
  // full barriers; these dependencies state the same for the pass itself.
  VkSubpassDependency deps[2]{};
  // The first dependency makes earlier writes visible to the pass, the second makes the pass's
  // writes visible to what follows. The source masks name writes only, because earlier reads need
  // just the execution ordering that the stage masks give.
  deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  deps[0].dstSubpass = 0;
  deps[0].srcStageMask = kStagesUsed;
  deps[0].dstStageMask = kDrawStagesUsed;
  deps[0].srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  deps[0].dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  deps[1].srcSubpass = 0;
  deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  deps[1].srcStageMask = kDrawStagesUsed;
  deps[1].dstStageMask = kStagesUsed;
  deps[1].srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  deps[1].dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = static_cast<uint32_t>(attachments.size());
  info.pAttachments = attachments.data();
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = 2;
  info.pDependencies = deps;
  VkRenderPass pass = VK_NULL_HANDLE;
  if (vkCreateRenderPass(device, &info, nullptr, &pass) != VK_SUCCESS) return VK_NULL_HANDLE;
  return pass;
}

// Fills the create-info structures on the stack; they point into `desc` and at each other, so all
// of them have to stay alive until vkCreateGraphicsPipelines returns.
VkPipeline CreateGraphicsPipeline(VkDevice device, const GraphicsPipelineDesc& desc) {
  stats::Span span("pipeline");
  VkPipelineShaderStageCreateInfo stages[2]{};
  uint32_t stageCount = 0;
  stages[stageCount].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[stageCount].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[stageCount].module = desc.vertexModule;
  stages[stageCount].pName = desc.vertexEntry.c_str();
  ++stageCount;
  // Without a fragment module stageCount stays 1, and the zeroed second entry is not read.
  if (desc.fragmentModule != VK_NULL_HANDLE) {
    stages[stageCount].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[stageCount].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[stageCount].module = desc.fragmentModule;
    stages[stageCount].pName = desc.fragmentEntry.c_str();
    ++stageCount;
  }

  VkPipelineVertexInputStateCreateInfo vertexInput{
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(desc.bindings.size());
  vertexInput.pVertexBindingDescriptions = desc.bindings.data();
  vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(desc.attributes.size());
  vertexInput.pVertexAttributeDescriptions = desc.attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = desc.topology;

  // Only the counts are fixed here. The viewport and scissor pointers stay null because both are
  // dynamic, so they must be set in the command buffer before drawing.
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;

  // The caller's state is copied so that sType can be filled in here, which lets a description
  // leave it unset.
  VkPipelineRasterizationStateCreateInfo raster = desc.raster;
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  VkPipelineMultisampleStateCreateInfo multisample{
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  // Has to agree with the single-sample attachments that CreateRenderPass declares.
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth = desc.depthStencil;
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;

  // Zero initialisation leaves blendEnable off: fragment colours replace what is in the
  // attachment, in all four channels.
  VkPipelineColorBlendAttachmentState blendAttachment{};
  blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                   VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = desc.hasColor ? 1 : 0;
  blend.pAttachments = &blendAttachment;

  // A dynamic stencil reference makes the reference values inside desc.depthStencil irrelevant, so
  // pipelines need not differ by them.
  VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                               VK_DYNAMIC_STATE_STENCIL_REFERENCE};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 3;
  dynamic.pDynamicStates = dynamics;

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.stageCount = stageCount;
  info.pStages = stages;
  info.pVertexInputState = &vertexInput;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = desc.layout;
  info.renderPass = desc.renderPass;
  info.subpass = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  // No VkPipelineCache is passed; reuse at this level rests on the map in PipelineCache.
  if (vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return pipeline;
}

// The device handle is only borrowed, so the cache must be destroyed before the device is.
PipelineCache::~PipelineCache() {
  for (auto& [key, pipeline] : pipelines_) vkDestroyPipeline(device_, pipeline, nullptr);
  for (auto& [key, layout] : layouts_) {
    if (layout.pipeline != VK_NULL_HANDLE) vkDestroyPipelineLayout(device_, layout.pipeline, nullptr);
    if (layout.set != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device_, layout.set, nullptr);
  }
  for (auto& [key, pass] : renderPasses_) vkDestroyRenderPass(device_, pass, nullptr);
}

// The key is the ordered pair of formats, with UNDEFINED as an ordinary value, so a depth-only
// pass gets an entry of its own.
VkRenderPass PipelineCache::RenderPass(VkFormat color, VkFormat depth) {
  auto key = std::make_pair(color, depth);
  auto it = renderPasses_.find(key);
  if (it != renderPasses_.end()) return it->second;
  VkRenderPass pass = CreateRenderPass(device_, color, depth);
  if (pass != VK_NULL_HANDLE) renderPasses_[key] = pass;
  return pass;
}

// The pointer refers to a std::map element, so it stays valid while other layouts are added, up to
// the destruction of the cache.
const PipelineLayout* PipelineCache::FindLayout(std::pair<uint64_t, uint64_t> key) const {
  auto it = layouts_.find(key);
  return it != layouts_.end() ? &it->second : nullptr;
}

// Call this only after FindLayout gave null for `key`: an assignment over an existing entry would
// lose the handles the destructor needs. An empty `bindings` gives a set layout with no bindings.
const PipelineLayout* PipelineCache::AddLayout(std::pair<uint64_t, uint64_t> key,
                                               const std::vector<VkDescriptorSetLayoutBinding>& bindings) {
  PipelineLayout layout;
  VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  setInfo.bindingCount = static_cast<uint32_t>(bindings.size());
  setInfo.pBindings = bindings.data();
  if (vkCreateDescriptorSetLayout(device_, &setInfo, nullptr, &layout.set) != VK_SUCCESS) {
    return nullptr;
  }
  VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  info.setLayoutCount = 1;
  info.pSetLayouts = &layout.set;
  if (vkCreatePipelineLayout(device_, &info, nullptr, &layout.pipeline) != VK_SUCCESS) {
    // The set layout is not in the map yet, so the destructor would not find it; it has to be
    // released here.
    vkDestroyDescriptorSetLayout(device_, layout.set, nullptr);
    return nullptr;
  }
  return &(layouts_[key] = layout);
}

// A hit is returned without looking at any description, so `key` must cover every field of
// GraphicsPipelineDesc that can differ between draws; otherwise a draw gets a pipeline with the
// wrong state.
VkPipeline PipelineCache::FindPipeline(const std::string& key) const {
  auto it = pipelines_.find(key);
  return it != pipelines_.end() ? it->second : VK_NULL_HANDLE;
}

// As with AddLayout, `key` must not be present yet, since the assignment would drop the handle of
// the earlier pipeline.
VkPipeline PipelineCache::AddPipeline(const std::string& key, const GraphicsPipelineDesc& desc) {
  VkPipeline pipeline = CreateGraphicsPipeline(device_, desc);
  if (pipeline != VK_NULL_HANDLE) pipelines_[key] = pipeline;
  return pipeline;
}

}  // namespace brimora::vk

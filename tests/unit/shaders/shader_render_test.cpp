// The carried programs drawn on a Vulkan device (lavapipe on machines without
// a GPU), straight through brimora_hlsl and no other layer, compared byte for
// byte with the C++ model. This checks the texts, the model and the compile
// path together; the Direct3D layer's own render tests build on the same facts.
#include <vulkan/vulkan.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "hlsl_compiler.h"
#include "matrix_math.h"
#include "pixel_model.h"
#include "shader_sources.h"

namespace {

// The width is also the number of arguments one probe draw can evaluate, one per column. Changing
// it means changing the array length in the probe source as well.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;

// The programs the scene can draw.
constexpr int kScene = 0;
// These constants index pipelines_ and are passed to Draw as its program argument.
constexpr int kTrigProbe = 1;

// The probe returns the GPU's own sin (row 0) and cos (other rows) of
// argument x (column x), its float bits spread over the four 8-bit channels.
constexpr size_t kProbeArguments = kWidth;
// 320 floats of 4 bytes make 1280 bytes. The scene and the probe share one buffer of this size,
// although the scene's own block needs just 16 bytes.
constexpr size_t kPixelConstantBytes = kProbeArguments * 4;
// The arguments are packed as float4 because each element of a constant buffer array takes 16
// bytes; a plain float array would waste three quarters of it. Column 6 reads arguments[1][2].
// Pixel centres lie at .5, so the cast yields the column and the first row has y = 0.5, below 1.
// Dividing a byte by 255 and storing it in an 8-bit UNORM channel gives the same byte back.
const char kTrigProbeSource[] = R"(
cbuffer probe : register(b0)
{
    float4 arguments[80];
};

struct PS_IN
{
    float4 pos : SV_POSITION;
    float3 color : COLOR;
};

float4 TrigProbe(PS_IN IN) : SV_Target
{
    uint column = (uint)IN.pos.x;
    float a = arguments[column >> 2][column & 3];
    float value = cos(a);
    if (IN.pos.y < 1.0f)
    {
        value = sin(a);
    }
    uint bits = asuint(value);
    return float4(float(bits & 255u), float((bits >> 8) & 255u), float((bits >> 16) & 255u),
                  float(bits >> 24)) / 255.0f;
}
)";
// Ties the literal 80 in the shader text to kWidth, since the text can't use the C++ constant.
static_assert(kProbeArguments == 80 * 4, "probe block size");

// Returns from the enclosing function on failure, so it fits only functions returning std::string,
// where an empty string means success. The message holds the call as written and the numeric
// result. The do-while makes the macro a single statement.
#define VK_OK(call)                                                      \
  do {                                                                   \
    const VkResult result_ = (call);                                     \
    if (result_ != VK_SUCCESS) {                                         \
      return std::string(#call) + " failed: " + std::to_string(result_); \
    }                                                                    \
  } while (0)

// A buffer with its own memory, which stays mapped through data for as long as it exists. After a
// failure part way the later members are still null, and the destructor tests each one separately.
struct HostBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* data = nullptr;
};

// One offscreen R8G8B8A8 target with the scene's pipeline, built once.
class OffscreenScene {
 public:
  // Empty on success, otherwise what failed.
  std::string Create() {
    // The steps build on each other: the target makes the render pass that the pipelines need, and
    // the pipelines make the set layout from which the buffers' descriptor set is allocated. A
    // failure at any step leaves the object half built, and the destructor can handle that.
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    // Vulkan 1.1 is the environment the compile test validates for, and it has the negative
    // viewport height used below in its core.
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &app;
    VK_OK(vkCreateInstance(&instanceInfo, nullptr, &instance_));
    uint32_t count = 0;
    VK_OK(vkEnumeratePhysicalDevices(instance_, &count, nullptr));
    if (count == 0) return "no Vulkan device";
    std::vector<VkPhysicalDevice> devices(count);
    VK_OK(vkEnumeratePhysicalDevices(instance_, &count, devices.data()));
    // The first device listed is used, without ranking. The comparison takes its sines and cosines
    // from the same device, so it isn't tied to one particular GPU.
    physical_ = devices[0];

    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, nullptr);
    std::vector<VkQueueFamilyProperties> props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, props.data());
    // Starting from the number of families, which is no valid index, marks the case where no
    // family matches.
    uint32_t family = families;
    for (uint32_t i = 0; i < families; ++i) {
      if (props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
        family = i;
        break;
      }
    }
    if (family == families) return "no graphics queue";
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = family;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    VK_OK(vkCreateDevice(physical_, &deviceInfo, nullptr, &device_));
    vkGetDeviceQueue(device_, family, 0, &queue_);

    std::string failure = CreateTarget();
    if (failure.empty()) failure = CreatePipelines();
    if (failure.empty()) failure = CreateBuffers();
    if (!failure.empty()) return failure;

    // The reset flag lets Draw begin the same command buffer again for each frame, which discards
    // the commands recorded before.
    VkCommandPoolCreateInfo poolInfo{};

    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = family;
    VK_OK(vkCreateCommandPool(device_, &poolInfo, nullptr, &commandPool_));
    VkCommandBufferAllocateInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commandInfo.commandPool = commandPool_;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VK_OK(vkAllocateCommandBuffers(device_, &commandInfo, &commands_));
    return "";
  }

  ~OffscreenScene() {
    if (device_ != VK_NULL_HANDLE) {
      // Nothing may be destroyed while the queue still uses it, and a Draw that failed after
      // submitting may have left work behind. Objects then go before the device and the device
      // before the instance. The null tests cover a Create that stopped early.
      vkDeviceWaitIdle(device_);
      // Destroying the pool also frees commands_, so the command buffer needs no call of its own.
      // The same holds for descriptorSet_ and its pool.
      if (commandPool_) vkDestroyCommandPool(device_, commandPool_, nullptr);
      for (HostBuffer* b : {&vertices_, &indices_, &readback_, &uniforms_[0], &uniforms_[1], &uniforms_[2], &uniforms_[3]}) {
        // Freeing memory that is still mapped unmaps it, so no separate unmap is needed.
        if (b->buffer) vkDestroyBuffer(device_, b->buffer, nullptr);
        if (b->memory) vkFreeMemory(device_, b->memory, nullptr);
      }
      if (descriptorPool_) vkDestroyDescriptorPool(device_, descriptorPool_, nullptr);
      for (VkPipeline pipeline : pipelines_) {
        if (pipeline) vkDestroyPipeline(device_, pipeline, nullptr);
      }
      for (VkShaderModule m : modules_) vkDestroyShaderModule(device_, m, nullptr);
      if (pipelineLayout_) vkDestroyPipelineLayout(device_, pipelineLayout_, nullptr);
      if (setLayout_) vkDestroyDescriptorSetLayout(device_, setLayout_, nullptr);
      if (framebuffer_) vkDestroyFramebuffer(device_, framebuffer_, nullptr);
      if (renderPass_) vkDestroyRenderPass(device_, renderPass_, nullptr);
      if (view_) vkDestroyImageView(device_, view_, nullptr);
      if (image_) vkDestroyImage(device_, image_, nullptr);
      if (imageMemory_) vkFreeMemory(device_, imageMemory_, nullptr);
      vkDestroyDevice(device_, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
  }

  // Draws one frame with the scene's pixel program (mybuffer = constants)
  // or the probe (arguments = constants); rgba receives kWidth * kHeight * 4
  // bytes, rows from the top.
  std::string Draw(int program, const void* constants, size_t constantBytes, std::vector<uint8_t>* rgba) {
    // Clearing the whole block first keeps values of an earlier, longer upload out of this draw. A
    // scene frame writes 16 bytes and leaves the other 1264 zero. constantBytes must not exceed
    // kPixelConstantBytes. Writing here is possible because the previous Draw waited for the
    // queue.
    std::memset(uniforms_[3].data, 0, kPixelConstantBytes);
    std::memcpy(uniforms_[3].data, constants, constantBytes);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    VK_OK(vkBeginCommandBuffer(commands_, &begin));
    VkClearValue clear{};
    // As bytes this is 100, 149, 237. The frame test counts pixels of this colour to find places
    // the quad left uncovered.
    clear.color.float32[0] = 100.0f / 255.0f;
    clear.color.float32[1] = 149.0f / 255.0f;
    clear.color.float32[2] = 237.0f / 255.0f;
    clear.color.float32[3] = 1.0f;
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = renderPass_;
    pass.framebuffer = framebuffer_;
    pass.renderArea = {{0, 0}, {kWidth, kHeight}};
    pass.clearValueCount = 1;
    pass.pClearValues = &clear;
    vkCmdBeginRenderPass(commands_, &pass, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines_[program]);
    // The descriptor set is the same for both programs and for all frames; what changes is the
    // content of the buffer behind binding kHlslPixelBindingShift.
    vkCmdBindDescriptorSets(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout_, 0, 1, &descriptorSet_, 0,
                            nullptr);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commands_, 0, 1, &vertices_.buffer, &offset);
    vkCmdBindIndexBuffer(commands_, indices_.buffer, 0, VK_INDEX_TYPE_UINT16);
    vkCmdDrawIndexed(commands_, 6, 1, 0, 0, 0);
    vkCmdEndRenderPass(commands_);
    VkBufferImageCopy copy{};
    // The row length and image height of the copy stay 0, which means tightly packed rows, so
    // pixel (x, y) starts at byte (y * 320 + x) * 4. The render pass has already moved the image
    // into the source layout named in the copy.
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {kWidth, kHeight, 1};
    vkCmdCopyImageToBuffer(commands_, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_.buffer, 1, &copy);
    VK_OK(vkEndCommandBuffer(commands_));
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands_;
    VK_OK(vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE));
    // The wait must come before the readback is read, or the copy might still be running. It also
    // ends the pending state of the command buffer, which the next Draw begins again.
    VK_OK(vkQueueWaitIdle(queue_));
    const uint8_t* bytes = static_cast<const uint8_t*>(readback_.data);
    // Takes a copy of the pixels, because the next Draw overwrites the readback buffer. The
    // caller's vector may have any size beforehand.
    rgba->assign(bytes, bytes + size_t{kWidth} * kHeight * 4);
    return "";
  }

 private:
  // Finds the first memory type that the resource permits and that has all wanted properties. Bit
  // i of allowed stands for type i: with allowed = 6, types 1 and 2 are considered and type 0 is
  // skipped. When nothing fits, index is left as it was.
  bool MemoryType(uint32_t allowed, VkMemoryPropertyFlags wanted, uint32_t* index) {
    VkPhysicalDeviceMemoryProperties props;
    vkGetPhysicalDeviceMemoryProperties(physical_, &props);
    for (uint32_t i = 0; i < props.memoryTypeCount; ++i) {
      // Comparing with wanted, instead of testing for nonzero, demands every requested bit. It
      // also lets wanted = 0 accept any permitted type.
      if ((allowed & (1u << i)) && (props.memoryTypes[i].propertyFlags & wanted) == wanted) {
        *index = i;
        return true;
      }
    }
    return false;
  }

  // Makes a buffer, gives it mapped memory and fills it if content is given; content must then
  // hold at least size bytes. With null the memory keeps undefined contents until something writes
  // it. Handles go straight into out, so the destructor finds them even after a failure.
  std::string CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const void* content, HostBuffer* out) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    VK_OK(vkCreateBuffer(device_, &info, nullptr, &out->buffer));
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(device_, out->buffer, &needs);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The required size can be larger than the buffer's own because of alignment, so the
    // allocation follows needs.size while the mapping and the copy use size.
    alloc.allocationSize = needs.size;
    // Host-visible memory can be mapped, and coherent memory needs no explicit flush or invalidate
    // calls around the memcpy in Draw.
    if (!MemoryType(needs.memoryTypeBits,
                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                    &alloc.memoryTypeIndex)) {
      return "no host-visible memory";
    }
    VK_OK(vkAllocateMemory(device_, &alloc, nullptr, &out->memory));
    VK_OK(vkBindBufferMemory(device_, out->buffer, out->memory, 0));
    VK_OK(vkMapMemory(device_, out->memory, 0, size, 0, &out->data));
    if (content != nullptr) std::memcpy(out->data, content, static_cast<size_t>(size));
    return "";
  }

  std::string CreateTarget() {
    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {kWidth, kHeight, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    // The image is drawn to and then copied out, so it needs both usages. Optimal tiling has no
    // layout the host could read directly, hence the copy into a linear buffer.
    imageInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    VK_OK(vkCreateImage(device_, &imageInfo, nullptr, &image_));
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(device_, image_, &needs);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = needs.size;
    // The image is never mapped, so no property is requested and any type the image permits will
    // do.
    if (!MemoryType(needs.memoryTypeBits, 0, &alloc.memoryTypeIndex)) return "no image memory";
    VK_OK(vkAllocateMemory(device_, &alloc, nullptr, &imageMemory_));
    // The memory has to be bound before a view of the image can be created.
    VK_OK(vkBindImageMemory(device_, image_, imageMemory_, 0));
    VkImageViewCreateInfo viewInfo{};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = image_;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = imageInfo.format;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VK_OK(vkCreateImageView(device_, &viewInfo, nullptr, &view_));

    VkAttachmentDescription attachment{};
    attachment.format = imageInfo.format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Undefined as the initial layout discards the old pixels, which is fine because each pass
    // clears the target. It also lets every Draw start the same way, whatever layout the previous
    // one left.
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The pass itself moves the image to the layout the copy expects, so Draw records no barrier.
    // If this changes, the layout passed to vkCmdCopyImageToBuffer must change with it.
    attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    // Makes the copy that follows the pass wait for the colour writes and see them. Without this
    // dependency the copy could read pixels that are not finished.
    VkSubpassDependency toTransfer{};
    toTransfer.srcSubpass = 0;
    toTransfer.dstSubpass = VK_SUBPASS_EXTERNAL;
    toTransfer.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    toTransfer.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    toTransfer.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    toTransfer.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo passInfo{};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = 1;
    passInfo.pAttachments = &attachment;
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    passInfo.dependencyCount = 1;
    passInfo.pDependencies = &toTransfer;
    VK_OK(vkCreateRenderPass(device_, &passInfo, nullptr, &renderPass_));
    VkFramebufferCreateInfo framebufferInfo{};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = renderPass_;
    framebufferInfo.attachmentCount = 1;
    framebufferInfo.pAttachments = &view_;
    framebufferInfo.width = kWidth;
    framebufferInfo.height = kHeight;
    framebufferInfo.layers = 1;
    VK_OK(vkCreateFramebuffer(device_, &framebufferInfo, nullptr, &framebuffer_));
    return "";
  }

  // Compiles a text and wraps the result in a shader module. A compile failure returns the
  // compiler's messages, which travel up through Create and appear in the skip text of the tests.
  std::string Module(const char* source, const char* entry, const char* profile, VkShaderModule* out) {
    const HlslCompileResult compiled = CompileHlsl(source, std::strlen(source), entry, profile);
    if (!compiled.ok) return compiled.messages;
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants the size in bytes, while the vector counts 32-bit words.
    info.codeSize = compiled.spirv.size() * sizeof(uint32_t);
    info.pCode = compiled.spirv.data();
    VK_OK(vkCreateShaderModule(device_, &info, nullptr, out));
    // modules_ owns the module from here on; the caller's copy of the handle is just for filling
    // in the stage.
    modules_.push_back(*out);
    return "";
  }

  std::string CreatePipelines() {
    // Transform blocks at vertex bindings 0..2, mybuffer at the shifted pixel binding.
    VkDescriptorSetLayoutBinding bindings[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
      // The same numbering is used again when the descriptor set is written in CreateBuffers; the
      // two must agree with each other and with the bindings the compiler assigns.
      bindings[i].binding = i < 3 ? i : kHlslPixelBindingShift;
      bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      bindings[i].descriptorCount = 1;
      // Each block is visible to one stage. A program that reads a block from the other stage
      // would need its flag added here.
      bindings[i].stageFlags = i < 3 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    VkDescriptorSetLayoutCreateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setInfo.bindingCount = 4;
    setInfo.pBindings = bindings;
    VK_OK(vkCreateDescriptorSetLayout(device_, &setInfo, nullptr, &setLayout_));
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout_;
    VK_OK(vkCreatePipelineLayout(device_, &layoutInfo, nullptr, &pipelineLayout_));
    // Both pipelines share the layout, the render pass and the vertex program, so Draw can switch
    // between them by index alone.
    std::string failure = CreatePipeline(g_PixelShaderSource, "SimplePixelShader", &pipelines_[kScene]);
    if (failure.empty()) failure = CreatePipeline(kTrigProbeSource, "TrigProbe", &pipelines_[kTrigProbe]);
    return failure;
  }

  std::string CreatePipeline(const char* pixelSource, const char* pixelEntry, VkPipeline* pipeline) {
    VkPipelineShaderStageCreateInfo stages[2] = {};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    // The name must be that of the entry point inside the module. The compiler keeps the HLSL
    // function name, so it is the same string that is passed to Module below.
    stages[0].pName = "SimpleVertexShader";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].pName = pixelEntry;
    // The vertex text is compiled again for each pipeline, so two pipelines leave four modules in
    // modules_.
    std::string failure = Module(g_VertexShaderSource, "SimpleVertexShader", "vs_4_0", &stages[0].module);
    if (failure.empty()) failure = Module(pixelSource, pixelEntry, "ps_4_0", &stages[1].module);
    if (!failure.empty()) return failure;

    // A vertex is six floats, 24 bytes: position at offset 0 and colour at offset 12. Attribute
    // locations 0 and 1 stand for POSITION and COLOR in that order.
    const VkVertexInputBindingDescription binding{0, 24, VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputAttributeDescription attributes[2] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                             {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12}};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 2;
    input.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Negative height: clip-space +y is up, as in Direct3D.
    const VkViewport viewport{0.0f, float(kHeight), float(kWidth), -float(kHeight), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {kWidth, kHeight}};
    VkPipelineViewportStateCreateInfo viewportState{};
    viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;
    // Counter-clockwise faces culled, clockwise ones drawn.
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_BACK_BIT;
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blendAttachment{};
    // All four channels must be written, because the probe carries the top byte of its float in
    // alpha. Blending stays off for the same reason: the output has to reach the target unchanged.
    blendAttachment.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &blendAttachment;
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewportState;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.layout = pipelineLayout_;
    info.renderPass = renderPass_;
    // No depth state is given since the pass has no depth attachment, and no dynamic state, so
    // viewport and scissor are fixed when the pipeline is built.
    VK_OK(vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, pipeline));
    return "";
  }

  // The quad is barely larger than the view. It lies at z = -1 and the eye at z = -3.4, a distance
  // of 2.4. Half the visible height is 2.4 * tan(0.3927), about 0.994, and half the width is that
  // times 320 / 180, about 1.767. The quad reaches 1 and 1.77, so small changes to these numbers
  // can uncover the border.
  std::string CreateBuffers() {
    // The scene's quad: 8 records of position and colour, 6 indices.
    const float quad[8][6] = {{-1.77f, -1, -1, 1, 0, 0}, {-1.77f, 1, -1, 0, 1, 0}, {1.77f, 1, -1, 0, 0, 1},
                              {1.77f, -1, -1, 0, 1, 1}};
    // Four of the eight records are written out and the rest are zero; the indices stay within 0
    // to 3. Both triangles go from the lower left corner over the top to the right, the clockwise
    // order that the pipeline keeps.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // The host's matrices, uploaded row-major as they are.
    const Matrix4x4 transforms[3] = {
        ProjectionFromVerticalFov(0.785398185f, float(kWidth) / float(kHeight), 0.1f, 100.0f),
        ViewFromEyeDirection({0, 0, -3.4f, 1}, {0, 0, 3.4f, 0}, {0, 1, 0, 0}),
        RotationFromAxis({0, 1, 1, 0}, 0.0f)};
    std::string failure = CreateHostBuffer(sizeof quad, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, quad, &vertices_);
    if (failure.empty()) failure = CreateHostBuffer(sizeof indices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, indices, &indices_);
    for (int i = 0; i < 3 && failure.empty(); ++i) {
      // The array order is the binding order: projection at 0, view at 1, world at 2, as the
      // compile test finds them in the vertex program. Each upload is 64 bytes, one float4x4.
      failure = CreateHostBuffer(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &transforms[i], &uniforms_[i]);
    }
    if (failure.empty()) {
      // Created without content, because Draw fills the whole block before each frame.
      failure = CreateHostBuffer(kPixelConstantBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, nullptr, &uniforms_[3]);
    }
    if (failure.empty()) {
      // 320 * 180 * 4 = 230400 bytes, one frame of packed RGBA. Widening to VkDeviceSize first
      // keeps the product in 64 bits.
      failure = CreateHostBuffer(VkDeviceSize{kWidth} * kHeight * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, nullptr, &readback_);
    }
    if (!failure.empty()) return failure;

    // Sized for exactly one set with four uniform buffers; a further set or binding needs a larger
    // pool.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 4};
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &size;
    VK_OK(vkCreateDescriptorPool(device_, &poolInfo, nullptr, &descriptorPool_));
    VkDescriptorSetAllocateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setInfo.descriptorPool = descriptorPool_;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &setLayout_;
    VK_OK(vkAllocateDescriptorSets(device_, &setInfo, &descriptorSet_));
    // The writes point into this array, so it has to stay alive until vkUpdateDescriptorSets
    // returns.
    VkDescriptorBufferInfo buffers[4];
    VkWriteDescriptorSet writes[4];
    for (uint32_t i = 0; i < 4; ++i) {
      // Binding 3 of this loop is bound over its full 1280 bytes, which covers the scene's small
      // block as well as the probe's arguments.
      buffers[i] = {uniforms_[i].buffer, 0, VK_WHOLE_SIZE};
      writes[i] = VkWriteDescriptorSet{};
      writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      writes[i].dstSet = descriptorSet_;
      writes[i].dstBinding = i < 3 ? i : kHlslPixelBindingShift;
      writes[i].descriptorCount = 1;
      writes[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      writes[i].pBufferInfo = &buffers[i];
    }
    // Done once. Later frames change the mapped memory and not the descriptors, so the buffers
    // must not be recreated without writing the set again.
    vkUpdateDescriptorSets(device_, 4, writes, 0, nullptr);
    return "";
  }

  // Everything starts null, so that the destructor can tell which objects were created before a
  // failure.
  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory imageMemory_ = VK_NULL_HANDLE;
  VkImageView view_ = VK_NULL_HANDLE;
  VkRenderPass renderPass_ = VK_NULL_HANDLE;
  VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
  std::vector<VkShaderModule> modules_;
  VkPipeline pipelines_[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  HostBuffer vertices_;
  HostBuffer indices_;
  // Elements 0 to 2 hold the three transforms and are written once at creation; element 3 holds
  // the pixel constants and is rewritten by every Draw.
  HostBuffer uniforms_[4];
  HostBuffer readback_;
  VkDescriptorPool descriptorPool_ = VK_NULL_HANDLE;
  VkDescriptorSet descriptorSet_ = VK_NULL_HANDLE;
  VkCommandPool commandPool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
};

// The tests share one device and one set of pipelines, created before the first of them runs. They
// can do so because each Draw uploads its own constants, clears the target and waits for the
// result.
class ShaderRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scene_ = new OffscreenScene;
    // The outcome is stored instead of asserted, so a machine without a usable device skips the
    // tests rather than failing them.
    failure_ = new std::string(scene_->Create());
  }
  // The scene is kept until the process ends: destroying the instance unloads
  // Mesa's driver, after which the leak checker could no longer tell the
  // driver's own long-lived allocations from ours.
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so the bodies may use scene_ without
    // checking it.
    if (!failure_->empty()) GTEST_SKIP() << "no usable Vulkan device: " << *failure_;
  }

  static OffscreenScene* scene_;
  static std::string* failure_;
};

OffscreenScene* ShaderRender::scene_ = nullptr;
std::string* ShaderRender::failure_ = nullptr;

// The GPU's own sin and cos, for the arguments probed so far. The model reads
// them through ModelTrig; an argument not probed yet is recorded as missing.
std::unordered_map<uint32_t, float> g_GpuSin;
std::unordered_map<uint32_t, float> g_GpuCos;
std::set<uint32_t> g_MissingArguments;

uint32_t BitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float FloatOf(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// On a miss the C library's value is returned so that the model can run on, but that frame is
// provisional: the recorded argument tells the caller to probe it and run the model again. Sine
// and cosine share one missing set, as a probe draw delivers both.
float Lookup(const std::unordered_map<uint32_t, float>& table, float x, float (*fallback)(float)) {
  const auto found = table.find(BitsOf(x));
  if (found != table.end()) return found->second;
  g_MissingArguments.insert(BitsOf(x));
  return fallback(x);
}

// The lambda takes a float and so picks the float overload of std::sin; having no captures, it
// converts to the plain function pointer that Lookup expects.
float GpuSin(float x) { return Lookup(g_GpuSin, x, [](float v) { return std::sin(v); }); }
float GpuCos(float x) { return Lookup(g_GpuCos, x, [](float v) { return std::cos(v); }); }
// The functions receive nothing but the argument, which is why the tables and the missing set live
// at namespace scope.
const ModelTrig kGpuTrig = {GpuSin, GpuCos};

// The first four fields stand in the order of the pixel program's constant block: time, sizex,
// sizey, count.
struct FrameCase {
  int32_t time;
  int32_t sizex;
  int32_t sizey;
  int32_t count;
  // Whether the C library's sin/cos give the same bytes too: where every
  // sine is 0 and every cosine 1 (time 0, no letter drawn) they must.
  bool exactWithLibraryTrig;
};

// Counts pixels, not bytes: a pixel with three wrong channels counts once, and alpha is compared
// too. Both vectors must hold a full frame. The string is written for the first difference and
// stays untouched if there is none.
size_t CountDiffering(const std::vector<uint8_t>& gpu, const std::vector<uint8_t>& model, std::string* first) {
  size_t differing = 0;
  for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) {
    if (std::memcmp(&gpu[i * 4], &model[i * 4], 4) == 0) continue;
    // The index is turned back into a position for the message: pixel 650 is column 650 % 320 = 10
    // in row 650 / 320 = 2.
    if (differing++ == 0) {
      *first = "first difference at (" + std::to_string(i % kWidth) + ", " + std::to_string(i / kWidth) +
               "): GPU " + std::to_string(gpu[i * 4]) + "," + std::to_string(gpu[i * 4 + 1]) + "," +
               std::to_string(gpu[i * 4 + 2]) + " model " + std::to_string(model[i * 4]) + "," +
               std::to_string(model[i * 4 + 1]) + "," + std::to_string(model[i * 4 + 2]);
    }
  }
  return differing;
}

}  // namespace

TEST_F(ShaderRender, TrigProbeReadsTheGpusSinAndCos) {
  // Zero, a negative value and one close to pi, where the sine is nearly 0. Four arguments fill
  // columns 0 to 3; Draw sets the remaining ones to zero.
  const float arguments[4] = {0.0f, 1.0f, -2.5f, 3.14159274f};
  std::vector<uint8_t> rgba;
  ASSERT_EQ("", scene_->Draw(kTrigProbe, arguments, sizeof arguments, &rgba));
  for (int i = 0; i < 4; ++i) {
    uint32_t sinBits = 0;
    uint32_t cosBits = 0;
    for (int b = 0; b < 4; ++b) {
      // Channel b carries bits 8b to 8b + 7. The cosine of 0 is 1.0f, 0x3F800000, and arrives as
      // the bytes 0, 0, 128, 63. The sine is read from row 0 and the cosine from row 1, which
      // starts kWidth pixels later.
      sinBits |= uint32_t{rgba[size_t(i) * 4 + b]} << (8 * b);
      cosBits |= uint32_t{rgba[(kWidth + size_t(i)) * 4 + b]} << (8 * b);
    }
    // Compared with a tolerance, since a GPU's sine need not equal the library's to the last bit.
    // That difference is why the model is given the GPU's values.
    EXPECT_NEAR(std::sin(double(arguments[i])), FloatOf(sinBits), 1e-6) << arguments[i];
    EXPECT_NEAR(std::cos(double(arguments[i])), FloatOf(cosBits), 1e-6) << arguments[i];
  }
}

TEST_F(ShaderRender, FramesEqualTheModelByteForByte) {
  // The whole picture at low resolution, and the top-left 320 x 180 of the
  // 1280 x 720 and 1920 x 1080 pictures, with and without letters on screen.
  const FrameCase cases[] = {
      {0, 320, 180, 0, true},           {0, 1280, 720, 90000, true},       {0, 320, 180, 5000, false},
      {30000, 320, 180, 90000, false},  {1571, 1280, 720, 2200, false},    {4712, 1280, 720, 120000, false},
      {123456, 1920, 1080, 3000, false}, {250000, 320, 180, 60000, false},
  };
  std::vector<uint8_t> gpu;
  // Sized in advance because ModelFrame writes through a bare pointer; Draw sizes the gpu vector
  // by itself.
  std::vector<uint8_t> model(size_t{kWidth} * kHeight * 4);
  for (const FrameCase& c : cases) {
    const int32_t constants[4] = {c.time, c.sizex, c.sizey, c.count};
    // The frame is drawn and copied into gpu before any probing. The probe draws below reuse the
    // same target, but they can't disturb that copy.
    ASSERT_EQ("", scene_->Draw(kScene, constants, sizeof constants, &gpu));
    size_t clearColoured = 0;
    for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) {
      if (gpu[i * 4] == 100 && gpu[i * 4 + 1] == 149 && gpu[i * 4 + 2] == 237) ++clearColoured;
    }
    EXPECT_EQ(0u, clearColoured) << "the quad does not cover the target at time " << c.time;

    // Probe every argument the model asks for until none is missing (the
    // warped clock needs one sine before its own arguments are known).
    for (int round = 0; round < 4; ++round) {
      // Cleared before each run, so that afterwards the set holds just what this run lacked.
      g_MissingArguments.clear();
      ModelFrame(c.time, c.sizex, c.sizey, c.count, int(kWidth), int(kHeight), model.data(), &kGpuTrig);
      // With nothing missing, every value came from the GPU tables and the model vector is final.
      // Otherwise it holds library values in places and is written anew in the next round.
      if (g_MissingArguments.empty()) break;
      std::vector<float> pending;
      for (uint32_t bits : g_MissingArguments) pending.push_back(FloatOf(bits));
      // Splits the list into draws of at most 320 arguments: 700 pending ones take draws of 320,
      // 320 and 60.
      for (size_t start = 0; start < pending.size(); start += kProbeArguments) {
        const size_t n = std::min(kProbeArguments, pending.size() - start);
        std::vector<uint8_t> probe;
        ASSERT_EQ("", scene_->Draw(kTrigProbe, &pending[start], n * sizeof(float), &probe));
        for (size_t i = 0; i < n; ++i) {
          uint32_t sinBits = 0;
          uint32_t cosBits = 0;
          for (int b = 0; b < 4; ++b) {
            sinBits |= uint32_t{probe[i * 4 + size_t(b)]} << (8 * b);
            cosBits |= uint32_t{probe[(kWidth + i) * 4 + size_t(b)]} << (8 * b);
          }
          // Both results are stored although the model may have asked for just one of them, so the
          // other is at hand if a later round needs it.
          g_GpuSin[BitsOf(pending[start + i])] = FloatOf(sinBits);
          g_GpuCos[BitsOf(pending[start + i])] = FloatOf(cosBits);
        }
      }
    }
    // The fourth round still probes, but no model run follows it. Still having missing arguments
    // here means the picture was not computed from GPU values alone, and comparing it would prove
    // nothing.
    ASSERT_TRUE(g_MissingArguments.empty());

    std::string first;
    const size_t differing = CountDiffering(gpu, model, &first);
    EXPECT_EQ(0u, differing) << "time " << c.time << " size " << c.sizex << "x" << c.sizey << " count "
                             << c.count << ", with the GPU's sin/cos: " << first;
    // Runs last because it overwrites the model vector that the comparison above used. Without a
    // trig argument the model uses the C library, which ties the GPU picture to the model without
    // any probed value in between.
    if (c.exactWithLibraryTrig) {
      ModelFrame(c.time, c.sizex, c.sizey, c.count, int(kWidth), int(kHeight), model.data());
      EXPECT_EQ(0u, CountDiffering(gpu, model, &first)) << "time " << c.time << ", C library sin/cos: " << first;
    }
  }
}

// The start-up warm-up: its device goes to the first Device::Create and to
// no one else, a warm-up that finds no driver leaves the normal path to fail
// as it would, compilations running beside its own give the same code, and a
// process that ends while it is at work lets it stop before the clean-up.
#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exit_steps.h"
#include "fresh_process.h"
#include "scoped_environment.h"
#include "shader_sources.h"
#include "vk_device.h"
#include "vk_warmup.h"

namespace {

using brimora::vk::Device;

// The warm-up starts once per process and the Vulkan loader keeps the drivers
// it found first: each warm-up case runs in a process of its own.
using brimora::testing::InFreshProcess;

TEST(WarmUp, FirstDeviceCreateTakesTheWarmDeviceLaterOnesMakeTheirOwn) {
  InFreshProcess([] {
    EXPECT_EQ(brimora::vk::TakeWarmDevice(), nullptr) << "nothing to take before a warm-up";
    brimora::vk::StartWarmUp();
    brimora::vk::StartWarmUp();  // once per process

    std::string error;
    std::shared_ptr<Device> first = Device::Create(&error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_NE(first->handle(), VK_NULL_HANDLE);
    // Had Create not taken it, the warm device would still be here.
    EXPECT_EQ(brimora::vk::TakeWarmDevice(), nullptr);

    std::shared_ptr<Device> second = Device::Create(&error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_NE(second->handle(), first->handle());
    EXPECT_EQ(second->physical(), first->physical());
  });
}

TEST(WarmUp, WithoutAVulkanDriverTheNormalPathFailsAsItWould) {
  InFreshProcess([] {
    brimora::testing::ScopedEnvironment environment;
    environment.Set("VK_ICD_FILENAMES", "/nonexistent/brimora_icd.json")
        .Set("VK_DRIVER_FILES", "/nonexistent/brimora_icd.json");
    brimora::vk::StartWarmUp();
    EXPECT_EQ(brimora::vk::TakeWarmDevice(), nullptr);
    std::string error;
    EXPECT_EQ(Device::Create(&error), nullptr);
    EXPECT_FALSE(error.empty());
  });
}

std::vector<unsigned char> CompilePixelProgram() {
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT hr = D3DCompile(g_PixelShaderSource, std::strlen(g_PixelShaderSource), nullptr, nullptr,
                          nullptr, "SimplePixelShader", "ps_4_0", 0, 0, &code, &errors);
  std::vector<unsigned char> bytes;
  if (SUCCEEDED(hr)) {
    const auto* begin = static_cast<const unsigned char*>(code->GetBufferPointer());
    bytes.assign(begin, begin + code->GetBufferSize());
    code->Release();
  }
  if (errors != nullptr) errors->Release();
  return bytes;
}

TEST(WarmUp, CompilationBesideTheWarmUpGivesTheSameCode) {
  InFreshProcess([] {
    brimora::vk::StartWarmUp();
    // Most likely while the warm-up is still loading drivers or compiling.
    std::vector<unsigned char> during = CompilePixelProgram();
    std::string error;
    ASSERT_NE(Device::Create(&error), nullptr) << error;  // the warm-up's Vulkan part is over
    std::vector<unsigned char> after = CompilePixelProgram();
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during, after);
  });
}

// Runs after the warm-up's own exit step (added before it, so run after it),
// still before the C library's clean-up.
void SayWhetherTheWarmUpIsAtWork() {
  const char* text = brimora::vk::WarmUpAtWork() ? "at work\n" : "stopped\n";
  ssize_t written = write(2, text, std::strlen(text));
  static_cast<void>(written);
}

TEST(WarmUp, AProcessEndingWhileItIsAtWorkWaitsForItToStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own
  EXPECT_EXIT(
      {
        brimora::exit_steps::Add(SayWhetherTheWarmUpIsAtWork);
        brimora::vk::StartWarmUp();
        std::exit(5);  // at once: the warm-up is loading the driver
      },
      ::testing::ExitedWithCode(5), "^stopped\n$");
}

}  // namespace

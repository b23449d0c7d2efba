# The render tests run on more than one Vulkan driver and under the Khronos
# validation layers. brimora_vulkan_variants(<test executable>
#   [SWIFTSHADER_FILTER <gtest filter>] [VALIDATION_FILTER <gtest filter>])
# registers the executable's tests again, once on SwiftShader's driver (label
# swiftshader, names prefixed "swiftshader.") and once with the validation
# layer, synchronization validation and best practices on (label validation,
# prefix "validation."), each limited to the cases the filter names (all by
# default). Under validation every message the layer gives fails the test:
# the Vulkan layer ends the process on one (BRIMORA_VULKAN_MESSAGES=fatal),
# and the layer's own log lines fail it too.

# SwiftShader's Vulkan driver as Debian's chromium package ships it.
set(BRIMORA_SWIFTSHADER_ICD /usr/lib/chromium/vk_swiftshader_icd.json)

set(BRIMORA_SWIFTSHADER_ENV
  VK_ICD_FILENAMES=${BRIMORA_SWIFTSHADER_ICD}
  NODEVICE_SELECT=1)
set(BRIMORA_VALIDATION_ENV
  VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
  "VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT:VK_VALIDATION_FEATURE_ENABLE_BEST_PRACTICES_EXT"
  BRIMORA_VULKAN_MESSAGES=fatal
  NODEVICE_SELECT=1)
set(BRIMORA_VALIDATION_FAIL_REGEX
  "Validation (Error|Warning|Performance Warning)|brimora-vulkan: validation")

function(brimora_vulkan_variants target)
  cmake_parse_arguments(ARG "" "SWIFTSHADER_FILTER;VALIDATION_FILTER;TIMEOUT" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(swiftshader_filter)
  if(ARG_SWIFTSHADER_FILTER)
    set(swiftshader_filter TEST_FILTER ${ARG_SWIFTSHADER_FILTER})
  endif()
  set(validation_filter)
  if(ARG_VALIDATION_FILTER)
    set(validation_filter TEST_FILTER ${ARG_VALIDATION_FILTER})
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "swiftshader." ${swiftshader_filter} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS swiftshader
                       ENVIRONMENT "${BRIMORA_SWIFTSHADER_ENV}")
  gtest_discover_tests(${target} TEST_PREFIX "validation." ${validation_filter} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS validation
                       ENVIRONMENT "${BRIMORA_VALIDATION_ENV}"
                       FAIL_REGULAR_EXPRESSION "${BRIMORA_VALIDATION_FAIL_REGEX}")
endfunction()

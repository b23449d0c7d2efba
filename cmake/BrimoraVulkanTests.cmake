# The render tests run on more than one Vulkan driver and under the Khronos
# validation layer. brimora_vulkan_variants(<test executable>
#   [SWIFTSHADER_FILTER <gtest filter>] [VALIDATION_FILTER <gtest filter>])
# registers the executable's tests again, once on SwiftShader's driver (label
# swiftshader, names prefixed "swiftshader.") and once under validation
# (label validation, prefix "validation."), each limited to the cases the
# filter names (all by default).
#
# Under validation (BRIMORA_VULKAN_VALIDATION=1) the Vulkan layer enables
# VK_LAYER_KHRONOS_validation with synchronization validation and best
# practices itself (what VK_INSTANCE_LAYERS and VK_LAYER_ENABLES would ask
# for) and ends the process with status 70 on any warning or error it
# reports; the layer's own log lines fail the test too.

# SwiftShader's Vulkan driver as Debian's chromium package ships it.
set(BRIMORA_SWIFTSHADER_ICD /usr/lib/chromium/vk_swiftshader_icd.json)
set(BRIMORA_SWIFTSHADER_ENV VK_ICD_FILENAMES=${BRIMORA_SWIFTSHADER_ICD})
set(BRIMORA_VALIDATION_ENV BRIMORA_VULKAN_VALIDATION=1)
set(BRIMORA_VALIDATION_FAIL_REGEX "Validation (Error|Warning|Performance Warning)|brimora-vulkan: validation")

function(brimora_vulkan_variants target)
  # The sanitizer build runs the same code on lavapipe only: the drivers and
  # the validation layer are proven by the release build.
  if(BRIMORA_SANITIZE)
    return()
  endif()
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
  brimora_add_gtest(${target} TEST_PREFIX "swiftshader." ${swiftshader_filter} DISCOVERY_TIMEOUT 60
                    TIMEOUT ${ARG_TIMEOUT} LABELS swiftshader ENVIRONMENT ${BRIMORA_SWIFTSHADER_ENV})
  brimora_add_gtest(${target} TEST_PREFIX "validation." ${validation_filter} DISCOVERY_TIMEOUT 60
                    TIMEOUT ${ARG_TIMEOUT} LABELS validation ENVIRONMENT ${BRIMORA_VALIDATION_ENV}
                    FAIL_REGULAR_EXPRESSION "${BRIMORA_VALIDATION_FAIL_REGEX}")
endfunction()

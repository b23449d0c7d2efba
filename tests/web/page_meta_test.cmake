# Script mode: cmake -DSOURCE=<project> -DOUT=<folder> -P page_meta_test.cmake
# The page's link-preview lines for a published copy and for one anywhere:
# index.html as the web build writes it, read back.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/web/PageMeta.cmake)
set(failures 0)

# page_for(<BRIMORA_WEB_URL>): index.html as the build writes it, in `page`.
function(page_for url)
  brimora_page_meta("${url}")
  configure_file(${SOURCE}/web/index.html ${OUT}/index.html @ONLY)
  file(READ ${OUT}/index.html text)
  set(page "${text}" PARENT_SCOPE)
endfunction()

function(expect url text present)
  string(FIND "${page}" "${text}" at)
  if(present AND at LESS 0)
    message(SEND_ERROR "BRIMORA_WEB_URL='${url}': the page lacks ${text}")
  elseif(NOT present AND NOT at LESS 0)
    message(SEND_ERROR "BRIMORA_WEB_URL='${url}': the page holds ${text}")
  endif()
endfunction()

# A published copy, with or without the final slash: both addresses absolute.
foreach(url "https://example.org/demo" "https://example.org/demo/")
  page_for("${url}")
  expect("${url}" "<meta property=\"og:url\" content=\"https://example.org/demo/\">" TRUE)
  expect("${url}" "<meta property=\"og:image\" content=\"https://example.org/demo/brimora-preview.jpg\">" TRUE)
endforeach()

# Anywhere: no og:url, the picture beside the page, nothing left unfilled.
page_for("")
expect("" "<meta property=\"og:image\" content=\"brimora-preview.jpg\">" TRUE)
expect("" "og:url" FALSE)
expect("" "@BRIMORA" FALSE)

# brimora_page_meta(<url>): the link-preview lines of index.html for a page
# published at <url> (empty: anywhere). Sets, in the caller's scope,
#   BRIMORA_OG_URL_META  the og:url line (with its line end), or nothing
#   BRIMORA_OG_IMAGE     the picture's address: absolute under <url>, else
#                        relative to the page
# A URL without a final slash gets one: the page is the folder's index.
function(brimora_page_meta url)
  if(url STREQUAL "")
    set(BRIMORA_OG_URL_META "" PARENT_SCOPE)
    set(BRIMORA_OG_IMAGE "brimora-preview.jpg" PARENT_SCOPE)
    return()
  endif()
  if(NOT url MATCHES "^https?://[^/\"<>]+(/[^\"<> ]*)?$")
    message(FATAL_ERROR "BRIMORA_WEB_URL must be an http(s) address, not '${url}'")
  endif()
  if(NOT url MATCHES "/$")
    string(APPEND url "/")
  endif()
  set(BRIMORA_OG_URL_META "<meta property=\"og:url\" content=\"${url}\">\n" PARENT_SCOPE)
  set(BRIMORA_OG_IMAGE "${url}brimora-preview.jpg" PARENT_SCOPE)
endfunction()

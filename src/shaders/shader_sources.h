// The HLSL texts of the two shader programs, carried in the program's data as
// zero-terminated strings (generated from vertex.hlsl and pixel.hlsl).
//   g_VertexShaderSource: entry point "SimpleVertexShader", profile "vs_4_0"
//   g_PixelShaderSource:  entry point "SimplePixelShader",  profile "ps_4_0"
#ifndef BRIMORA_SRC_SHADERS_SHADER_SOURCES_H
#define BRIMORA_SRC_SHADERS_SHADER_SOURCES_H

extern const char g_VertexShaderSource[];
extern const char g_PixelShaderSource[];

#endif

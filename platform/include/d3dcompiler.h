// Brimora platform layer: the HLSL compiler entry point the program calls.
// Implemented by brimora_platform_vulkan (on glslang), brimora_platform_webgl
// (from a table translated when the build is made) and brimora_platform_null.
#ifndef BRIMORA_PLATFORM_D3DCOMPILER_H
#define BRIMORA_PLATFORM_D3DCOMPILER_H

#include <d3dcommon.h>
#include <windows.h>

#define D3DCOMPILE_DEBUG (1 << 0)
#define D3DCOMPILE_SKIP_VALIDATION (1 << 1)
#define D3DCOMPILE_SKIP_OPTIMIZATION (1 << 2)
#define D3DCOMPILE_PACK_MATRIX_ROW_MAJOR (1 << 3)
#define D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR (1 << 4)
#define D3DCOMPILE_ENABLE_STRICTNESS (1 << 11)
#define D3DCOMPILE_OPTIMIZATION_LEVEL0 (1 << 14)
#define D3DCOMPILE_OPTIMIZATION_LEVEL1 0
#define D3DCOMPILE_OPTIMIZATION_LEVEL2 ((1 << 14) | (1 << 15))
#define D3DCOMPILE_OPTIMIZATION_LEVEL3 (1 << 15)
#define D3DCOMPILE_WARNINGS_ARE_ERRORS (1 << 18)

// Compiles SrcDataSize bytes of HLSL text (no terminating zero needed) for
// pEntrypoint and profile pTarget ("vs_4_0", "ps_4_0"). On success *ppCode
// holds the compiled program, which CreateVertexShader, CreatePixelShader and
// CreateInputLayout accept. *ppErrorMsgs, when given, receives the compiler's
// messages as zero-terminated text, on failure and also for warnings (null
// when there are none). A failure returns a negative HRESULT (E_FAIL).
BRIMORA_WINAPI_EXTERN HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize,
                                                LPCSTR pSourceName,
                                                const D3D_SHADER_MACRO* pDefines,
                                                ID3DInclude* pInclude, LPCSTR pEntrypoint,
                                                LPCSTR pTarget, UINT Flags1, UINT Flags2,
                                                ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs);

#endif

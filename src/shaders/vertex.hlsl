// Vertex program: places the screen quad with the world, view and projection
// matrices and hands the corner colour on. The host uploads each matrix
// row-major without transposing it; with the default column-major packing the
// products below then give the row-vector chain position * World * View * Projection.

cbuffer PerApplication : register(b0)
{
    matrix projectionMatrix;
}

cbuffer PerFrame : register(b1)
{
    matrix viewMatrix;
}

cbuffer PerObject : register(b2)
{
    matrix worldMatrix;
}

struct AppData
{
    float3 position : POSITION;
    float3 color : COLOR;
};

struct VertexShaderOutput
{
    float4 position : SV_POSITION;
    float3 color : COLOR;
};

VertexShaderOutput SimpleVertexShader(AppData IN)
{
    VertexShaderOutput OUT;

    matrix mvp = mul(projectionMatrix, mul(viewMatrix, worldMatrix));
    OUT.position = mul(mvp, float4(IN.position, 1.0f));
    OUT.color = IN.color;

    return OUT;
}

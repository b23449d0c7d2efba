// Pixel program: two layers of an escape-time Mandelbrot zoom, and during the
// first 90 seconds a greeting in an 8 x 8 bitmap font over the dark parts.
//
// The iteration and every value feeding it are marked precise, so that no
// compiler or GPU fuses a multiply with an add: the picture is then the same on
// every conforming GPU. Loops are left with break, boolean accumulation is
// written b = b || x, and shift counts are masked to five bits.

cbuffer mybuffer : register(b0)
{
    int time;   // hundredths of a second of frame time
    int sizex;  // chosen render width
    int sizey;  // chosen render height
    int count;  // milliseconds since start
};

struct PS_IN
{
    float4 pos : SV_POSITION;
    float3 color : COLOR;
};

struct PS_OUT
{
    float4 color : COLOR;
};

static const int iter = 1000;

// One glyph per letter A to Z: word 0 holds columns 0 to 3, word 1 columns
// 4 to 7, the leftmost column in the top byte; bit 0 of a column byte is the
// glyph's top row.
static const int fontCBM[26][2] =
{
    { 0x007c7e0b, 0x0b7e7c00 }, // A
    { 0x007f7f49, 0x497f3600 }, // B
    { 0x003e7f41, 0x41632200 }, // C
    { 0x007f7f41, 0x633e1c00 }, // D
    { 0x007f7f49, 0x49414100 }, // E
    { 0x007f7f09, 0x09010100 }, // F
    { 0x003e7f41, 0x497b3a00 }, // G
    { 0x007f7f08, 0x087f7f00 }, // H
    { 0x0000417f, 0x7f410000 }, // I
    { 0x00206041, 0x7f3f0100 }, // J
    { 0x007f7f1c, 0x36634100 }, // K
    { 0x007f7f40, 0x40404000 }, // L
    { 0x007f7f06, 0x0c067f7f }, // M
    { 0x007f7f0e, 0x1c7f7f00 }, // N
    { 0x003e7f41, 0x417f3e00 }, // O
    { 0x007f7f09, 0x090f0600 }, // P
    { 0x001e3f21, 0x617f5e00 }, // Q
    { 0x007f7f19, 0x396f4600 }, // R
    { 0x00266f49, 0x497b3200 }, // S
    { 0x0001017f, 0x7f010100 }, // T
    { 0x003f7f40, 0x407f3f00 }, // U
    { 0x001f3f60, 0x603f1f00 }, // V
    { 0x007f7f30, 0x18307f7f }, // W
    { 0x0063771c, 0x1c776300 }, // X
    { 0x00070f78, 0x780f0700 }, // Y
    { 0x00617159, 0x4d474300 }  // Z
};

// Number of steps z -> z * z + c taken from z before the value escapes the
// circle of radius 2, or iter if it never does.
int EscapeCount(float cx, float cy, float zx, float zy)
{
    int i = 0;
    [loop] while (i < iter)
    {
        precise float xn = (zx * zx - zy * zy) + cx;
        precise float yn = (zy * zx + zx * zy) + cy;
        precise float magnitude = xn * xn + yn * yn;
        if (magnitude > 4.0f)
        {
            break;
        }
        zx = xn;
        zy = yn;
        i = i + 1;
    }
    return i;
}

// Whether the pixel (r, g) lies on a set cell of letter zeichen (65 to 90) at
// slot pos of the moving greeting.
bool fonti(float r, float g, int zeichen, float pos)
{
    if (sizex > 1280)
    {
        pos = pos * 850.0f;
    }
    else
    {
        pos = pos * 550.0f;
    }
    if (pos > float(count))
    {
        return false;
    }

    int letter = zeichen - 65;
    precise float posx = (r + pos) - float(count) / 3.0f;
    float posy = g;
    precise float xs = posx / float(sizex);
    precise float ys = (posy / float(sizey)) * 0.85f;
    if (!(xs < 1.0f && xs > 0.0f && ys < 1.0f))
    {
        return false;
    }

    int x = 0;
    if (xs > 0.05f) x = 1;
    if (xs > 0.1f) x = 2;
    if (xs > 0.15f) x = 3;
    if (xs > 0.2f) x = 4;
    if (xs > 0.25f) x = 5;
    if (xs > 0.3f) x = 6;
    if (xs > 0.35f) x = 7;

    int y = 0;
    if (ys > 0.2625f) y = 1;
    if (ys > 0.325f) y = 2;
    if (ys > 0.3875f) y = 3;
    if (ys > 0.45f) y = 4;
    if (ys > 0.5125f) y = 5;
    if (ys > 0.575f) y = 6;
    if (ys > 0.6375f) y = 7;

    if (ys > 0.18f && xs < 0.41f)
    {
        // For columns 4 to 7 the raw count is negative; its low five bits
        // select bytes 3 down to 0 of word 1.
        int shift = (y + 8 * (3 - x)) & 31;
        int word = fontCBM[letter][0];
        if (x >= 4)
        {
            word = fontCBM[letter][1];
        }
        return ((word >> shift) & 1) != 0;
    }
    return false;
}

float4 SimplePixelShader(PS_IN IN) : SV_Target
{
    PS_OUT OUT;
    float px = IN.pos.x;
    float py = IN.pos.y;

    // First layer.
    precise float scale = 0.007f + 0.005f * cos(float(time) * 0.0001f);
    precise float cx = (((px / float(sizex)) - 0.5f) * scale) * 1.3333f - 1.193f;
    precise float cy = ((py / float(sizey)) - 0.5f) * scale + 0.171f;
    precise float zx = (cx * sin(float(time) * 0.000177f)) * 0.2f;
    precise float zy = (cy * sin(float(time) * 0.00005f)) * 0.2f;
    int k1 = EscapeCount(cx, cy, zx, zy);

    precise float q1 = 0.0f;
    if (k1 != iter)
    {
        q1 = float(k1);
    }
    precise float red = q1 / 1000.0f;
    precise float green = q1 / 500.0f;
    precise float blue = q1 / 500.0f;
    float alpha = 1.0f;

    // Second layer, only where the first is dark, on a time-warped clock.
    uint hidden = 0;
    if (red < 0.07f)
    {
        hidden = 1;
        precise float warped = float(time) - 500.0f * sin(float(time) * 0.001f);
        uint time2 = (uint)warped;

        precise float scale2 = 0.007f + 0.005f * cos(float(time2) * 0.0001f);
        precise float cx2 = (((px / float(sizex)) - 0.5f) * scale2) * 1.3333f - 1.193f;
        precise float cy2 = ((py / float(sizey)) - 0.5f) * scale2 + 0.171f;
        precise float zx2 = (cx2 * sin(float(time2) * 0.000177f)) * 0.2f;
        precise float zy2 = (cy2 * sin(float(time2) * 0.00005f)) * 0.2f;
        int k2 = EscapeCount(cx2, cy2, zx2, zy2);

        precise float q2 = 0.0f;
        if (k2 != iter)
        {
            q2 = float(k2);
        }
        red = red + (q2 / 1000.0f) * 0.5f;
        green = green + (q2 / 500.0f) * 0.5f;
        blue = blue + (q2 / 500.0f) * 0.5f;
        alpha = 1.0f;
    }

    // Greeting, during the first 90 seconds.
    if (count < 90000)
    {
        bool bfont = false;
        bfont = bfont || fonti(px, py, 87, 2.0f); // W
        bfont = bfont || fonti(px, py, 69, 3.0f); // E
        bfont = bfont || fonti(px, py, 76, 4.0f); // L
        bfont = bfont || fonti(px, py, 67, 5.0f); // C
        bfont = bfont || fonti(px, py, 79, 6.0f); // O
        bfont = bfont || fonti(px, py, 77, 7.0f); // M
        bfont = bfont || fonti(px, py, 69, 8.0f); // E
        bfont = bfont || fonti(px, py, 84, 10.0f); // T
        bfont = bfont || fonti(px, py, 79, 11.0f); // O
        bfont = bfont || fonti(px, py, 84, 13.0f); // T
        bfont = bfont || fonti(px, py, 72, 14.0f); // H
        bfont = bfont || fonti(px, py, 69, 15.0f); // E
        bfont = bfont || fonti(px, py, 87, 17.0f); // W
        bfont = bfont || fonti(px, py, 79, 18.0f); // O
        bfont = bfont || fonti(px, py, 82, 19.0f); // R
        bfont = bfont || fonti(px, py, 76, 20.0f); // L
        bfont = bfont || fonti(px, py, 68, 21.0f); // D
        bfont = bfont || fonti(px, py, 79, 23.0f); // O
        bfont = bfont || fonti(px, py, 70, 24.0f); // F
        bfont = bfont || fonti(px, py, 70, 26.0f); // F
        bfont = bfont || fonti(px, py, 82, 27.0f); // R
        bfont = bfont || fonti(px, py, 65, 28.0f); // A
        bfont = bfont || fonti(px, py, 67, 29.0f); // C
        bfont = bfont || fonti(px, py, 84, 30.0f); // T
        bfont = bfont || fonti(px, py, 65, 31.0f); // A
        bfont = bfont || fonti(px, py, 76, 32.0f); // L
        bfont = bfont || fonti(px, py, 83, 33.0f); // S

        if (hidden == 1u && bfont)
        {
            precise float bands = (float(sizey) / py) * 5.5f + float(count) / 180.0f;
            red = 0.6f * sin(bands);
            green = 0.51f * (py / float(sizey));
            blue = 0.35f * (py / float(sizey));
        }
    }

    OUT.color = float4(red, green, blue, alpha);
    return OUT.color;
}

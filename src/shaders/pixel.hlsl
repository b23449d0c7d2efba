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

// One glyph per letter A to Z, two words each, letter after letter: word 0
// holds columns 0 to 3, word 1 columns 4 to 7, the leftmost column in the top
// byte; bit 0 of a column byte is the glyph's top row. One dimension, so that
// every shading language the text is translated to can hold it.
static const int fontCBM[52] =
{
    0x007c7e0b, 0x0b7e7c00, // A
    0x007f7f49, 0x497f3600, // B
    0x003e7f41, 0x41632200, // C
    0x007f7f41, 0x633e1c00, // D
    0x007f7f49, 0x49414100, // E
    0x007f7f09, 0x09010100, // F
    0x003e7f41, 0x497b3a00, // G
    0x007f7f08, 0x087f7f00, // H
    0x0000417f, 0x7f410000, // I
    0x00206041, 0x7f3f0100, // J
    0x007f7f1c, 0x36634100, // K
    0x007f7f40, 0x40404000, // L
    0x007f7f06, 0x0c067f7f, // M
    0x007f7f0e, 0x1c7f7f00, // N
    0x003e7f41, 0x417f3e00, // O
    0x007f7f09, 0x090f0600, // P
    0x001e3f21, 0x617f5e00, // Q
    0x007f7f19, 0x396f4600, // R
    0x00266f49, 0x497b3200, // S
    0x0001017f, 0x7f010100, // T
    0x003f7f40, 0x407f3f00, // U
    0x001f3f60, 0x603f1f00, // V
    0x007f7f30, 0x18307f7f, // W
    0x0063771c, 0x1c776300, // X
    0x00070f78, 0x780f0700, // Y
    0x00617159, 0x4d474300  // Z
};

// The greeting WELCOME TO THE WORLD OF FRACTALS: each letter's character code
// and its slot, the distance from the front of the line in letter spacings
// (slots 0, 1 and the word gaps hold no letter).
static const int2 greeting[27] =
{
    int2(87, 2), int2(69, 3), int2(76, 4), int2(67, 5), int2(79, 6), int2(77, 7), int2(69, 8), // WELCOME
    int2(84, 10), int2(79, 11),                                                              // TO
    int2(84, 13), int2(72, 14), int2(69, 15),                                                // THE
    int2(87, 17), int2(79, 18), int2(82, 19), int2(76, 20), int2(68, 21),                    // WORLD
    int2(79, 23), int2(70, 24),                                                              // OF
    int2(70, 26), int2(82, 27), int2(65, 28), int2(67, 29), int2(84, 30), int2(65, 31), int2(76, 32), int2(83, 33) // FRACTALS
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

// One fractal layer at clock value t: the escape count of the pixel (px, py)
// as a colour weight, 0 inside the set. The zoom and the starting point drift
// with t; the view's centre and shape stay.
float LayerSteps(float px, float py, float t)
{
    precise float scale = 0.007f + 0.005f * cos(t * 0.0001f);
    precise float cx = (((px / float(sizex)) - 0.5f) * scale) * 1.3333f - 1.193f;
    precise float cy = ((py / float(sizey)) - 0.5f) * scale + 0.171f;
    precise float zx = (cx * sin(t * 0.000177f)) * 0.2f;
    precise float zy = (cy * sin(t * 0.00005f)) * 0.2f;
    int k = EscapeCount(cx, cy, zx, zy);

    precise float q = 0.0f;
    if (k != iter)
    {
        q = float(k);
    }
    return q;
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
        int word = fontCBM[letter * 2];
        if (x >= 4)
        {
            word = fontCBM[letter * 2 + 1];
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
    precise float q1 = LayerSteps(px, py, float(time));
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
        precise float q2 = LayerSteps(px, py, float(time2));
        red = red + (q2 / 1000.0f) * 0.5f;
        green = green + (q2 / 500.0f) * 0.5f;
        blue = blue + (q2 / 500.0f) * 0.5f;
        alpha = 1.0f;
    }

    // Greeting, during the first 90 seconds.
    if (count < 90000)
    {
        // Every letter is tested, one call each, written out rather than
        // looped over so that no compiler keeps a loop here; each test ends
        // at once unless its letter has been admitted and its box covers the
        // pixel.
        bool bfont = false;
        bfont = bfont || fonti(px, py, greeting[0].x, float(greeting[0].y));
        bfont = bfont || fonti(px, py, greeting[1].x, float(greeting[1].y));
        bfont = bfont || fonti(px, py, greeting[2].x, float(greeting[2].y));
        bfont = bfont || fonti(px, py, greeting[3].x, float(greeting[3].y));
        bfont = bfont || fonti(px, py, greeting[4].x, float(greeting[4].y));
        bfont = bfont || fonti(px, py, greeting[5].x, float(greeting[5].y));
        bfont = bfont || fonti(px, py, greeting[6].x, float(greeting[6].y));
        bfont = bfont || fonti(px, py, greeting[7].x, float(greeting[7].y));
        bfont = bfont || fonti(px, py, greeting[8].x, float(greeting[8].y));
        bfont = bfont || fonti(px, py, greeting[9].x, float(greeting[9].y));
        bfont = bfont || fonti(px, py, greeting[10].x, float(greeting[10].y));
        bfont = bfont || fonti(px, py, greeting[11].x, float(greeting[11].y));
        bfont = bfont || fonti(px, py, greeting[12].x, float(greeting[12].y));
        bfont = bfont || fonti(px, py, greeting[13].x, float(greeting[13].y));
        bfont = bfont || fonti(px, py, greeting[14].x, float(greeting[14].y));
        bfont = bfont || fonti(px, py, greeting[15].x, float(greeting[15].y));
        bfont = bfont || fonti(px, py, greeting[16].x, float(greeting[16].y));
        bfont = bfont || fonti(px, py, greeting[17].x, float(greeting[17].y));
        bfont = bfont || fonti(px, py, greeting[18].x, float(greeting[18].y));
        bfont = bfont || fonti(px, py, greeting[19].x, float(greeting[19].y));
        bfont = bfont || fonti(px, py, greeting[20].x, float(greeting[20].y));
        bfont = bfont || fonti(px, py, greeting[21].x, float(greeting[21].y));
        bfont = bfont || fonti(px, py, greeting[22].x, float(greeting[22].y));
        bfont = bfont || fonti(px, py, greeting[23].x, float(greeting[23].y));
        bfont = bfont || fonti(px, py, greeting[24].x, float(greeting[24].y));
        bfont = bfont || fonti(px, py, greeting[25].x, float(greeting[25].y));
        bfont = bfont || fonti(px, py, greeting[26].x, float(greeting[26].y));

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

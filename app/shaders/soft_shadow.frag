#version 440
// Up to two drop shadows of a rounded box, computed in closed form (a
// Gaussian blur integrated along x, sampled along y): no offscreen pass.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    vec4 box;       // the casting box in item pixels: x, y, width, height
    float radius;
    vec4 color1;    // premultiplied
    vec2 offset1;
    float sigma1;
    vec4 color2;
    vec2 offset2;
    float sigma2;
};

const float PI = 3.14159265;

float gaussian(float x, float sigma)
{
    return exp(-(x * x) / (2.0 * sigma * sigma)) / (sqrt(2.0 * PI) * sigma);
}

vec2 erf2(vec2 x)
{
    vec2 s = sign(x);
    vec2 a = abs(x);
    x = 1.0 + (0.278393 + (0.230389 + 0.078108 * (a * a)) * a) * a;
    x *= x;
    return s - s / (x * x);
}

float shadowX(float x, float y, float sigma, float corner, vec2 halfSize)
{
    float delta = min(halfSize.y - corner - abs(y), 0.0);
    float curved = halfSize.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
    vec2 integral = 0.5 + 0.5 * erf2((x + vec2(-curved, curved)) * (sqrt(0.5) / sigma));
    return integral.y - integral.x;
}

float boxShadow(vec2 lower, vec2 upper, vec2 point, float sigma, float corner)
{
    vec2 center = (lower + upper) * 0.5;
    vec2 halfSize = (upper - lower) * 0.5;
    point -= center;
    float low = point.y - halfSize.y;
    float high = point.y + halfSize.y;
    float start = clamp(-3.0 * sigma, low, high);
    float end = clamp(3.0 * sigma, low, high);
    float stepSize = (end - start) / 4.0;
    float y = start + stepSize * 0.5;
    float value = 0.0;
    for (int i = 0; i < 4; i++) {
        value += shadowX(point.x, point.y - y, sigma, corner, halfSize) * gaussian(y, sigma) * stepSize;
        y += stepSize;
    }
    return value;
}

void main()
{
    vec2 p = qt_TexCoord0 * itemSize;
    vec2 lower = box.xy;
    vec2 upper = box.xy + box.zw;
    float corner = min(radius, min(box.z, box.w) * 0.5);
    vec4 c = vec4(0.0);
    if (sigma1 > 0.0)
        c = color1 * boxShadow(lower + offset1, upper + offset1, p, sigma1, corner);
    if (sigma2 > 0.0)
        c += color2 * boxShadow(lower + offset2, upper + offset2, p, sigma2, corner) * (1.0 - c.a);
    fragColor = c * qt_Opacity;
}

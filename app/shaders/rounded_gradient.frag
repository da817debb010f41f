#version 440
// A rounded rectangle filled with a linear gradient, edges antialiased from
// the distance field: diagonal gradients without layers or masks.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    float radius;
    vec4 color0;    // premultiplied
    vec4 color1;
    vec2 start;     // gradient ends, 0…1 of the item
    vec2 end;
};

void main()
{
    vec2 p = qt_TexCoord0 * itemSize;
    vec2 halfSize = itemSize * 0.5;
    float r = min(radius, min(halfSize.x, halfSize.y));
    vec2 q = abs(p - halfSize) - (halfSize - vec2(r));
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    float cover = clamp(0.5 - d, 0.0, 1.0);
    vec2 s = start * itemSize;
    vec2 dir = end * itemSize - s;
    float t = clamp(dot(p - s, dir) / max(dot(dir, dir), 0.0001), 0.0, 1.0);
    fragColor = mix(color0, color1, t) * cover * qt_Opacity;
}

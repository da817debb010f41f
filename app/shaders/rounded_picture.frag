#version 440
// A picture cropped to fill the item (centred, aspect kept), with each corner
// rounded by its own radius: one pass over the picture's own texture.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    vec2 pictureSize;   // the loaded picture in pixels (only its shape matters)
    vec4 radii;         // top left, top right, bottom right, bottom left
};

layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 p = qt_TexCoord0 * itemSize;
    vec2 halfSize = itemSize * 0.5;
    vec2 rel = p - halfSize;
    float r = rel.x < 0.0 ? (rel.y < 0.0 ? radii.x : radii.w) : (rel.y < 0.0 ? radii.y : radii.z);
    r = min(r, min(halfSize.x, halfSize.y));
    vec2 q = abs(rel) - (halfSize - vec2(r));
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    float cover = clamp(0.5 - d, 0.0, 1.0);
    vec2 picture = max(pictureSize, vec2(1.0));
    float scale = max(itemSize.x / picture.x, itemSize.y / picture.y);
    vec2 shown = itemSize / (picture * scale);
    vec2 uv = (vec2(1.0) - shown) * 0.5 + qt_TexCoord0 * shown;
    fragColor = texture(source, uv) * cover * qt_Opacity;
}

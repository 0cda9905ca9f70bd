// Mist over the map, drawn while the map frame buffer reaches the screen. The mist thickens
// away from the camera and in the dark, clears a little where the light map is bright, and
// rain or snow streaks fall on the squares the weather mask marks as open sky.
uniform float u_Opacity;
uniform float u_Time;
uniform sampler2D u_Tex0; // the map frame buffer
uniform sampler2D u_Tex2; // the light map, one texel per square
uniform sampler2D u_Tex3; // the weather mask: red open sky, green open ground, blue water

uniform vec2 u_MapCenterCoord;
uniform vec2 u_MapGlobalCoord;
uniform float u_MapZoom;
uniform vec2 u_WalkOffset;
uniform float u_OsvMist;
uniform float u_OsvDark;
uniform vec2 u_OsvLuzDesvio;
uniform vec2 u_OsvLuzEscala;
uniform float u_OsvChuva;
uniform float u_OsvChuvaTipo;
uniform vec2 u_OsvChuvaTiles;

varying vec2 v_TexCoord;

float hash(vec2 p)
{
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

float noise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}

void main()
{
    vec4 map = texture2D(u_Tex0, v_TexCoord);

    // Drifting banks of mist, anchored to the world so that they stay put while the camera walks.
    vec2 world = v_TexCoord + u_MapGlobalCoord + u_WalkOffset;
    float bank = noise(world * 6.0 / max(u_MapZoom, 0.125) + vec2(u_Time * 0.05, u_Time * 0.02));
    float distanceFromCentre = length(v_TexCoord - u_MapCenterCoord);
    float mist = clamp(u_OsvMist * (0.55 + 0.45 * bank + distanceFromCentre), 0.0, 1.0);

    // Light sources thin the mist around them.
    if (u_OsvLuzEscala.x > 0.0) {
        vec3 light = texture2D(u_Tex2, v_TexCoord * u_OsvLuzEscala + u_OsvLuzDesvio).rgb;
        mist *= 1.0 - 0.6 * max(light.r, max(light.g, light.b)) * u_OsvDark;
    }
    vec3 mistColour = mix(vec3(0.78, 0.8, 0.84), vec3(0.12, 0.13, 0.16), u_OsvDark);
    vec3 colour = mix(map.rgb, mistColour, mist * 0.85);

    // Rain streaks or snow flakes on the squares open to the sky.
    if (u_OsvChuva > 0.0 && u_OsvChuvaTiles.x > 0.0) {
        vec4 mask = texture2D(u_Tex3, v_TexCoord);
        if (mask.r > 0.5) {
            vec2 cell = v_TexCoord * u_OsvChuvaTiles * 8.0;
            float fall = u_OsvChuvaTipo > 0.5 ? u_Time * 1.5 : u_Time * 9.0;
            float streak = hash(floor(vec2(cell.x + cell.y * 0.25, cell.y * 0.1 - fall)));
            float drop = step(1.0 - 0.08 * u_OsvChuva, streak);
            vec3 dropColour = u_OsvChuvaTipo > 0.5 ? vec3(1.0) : vec3(0.75, 0.82, 0.95);
            colour = mix(colour, dropColour, drop * 0.6);
            // Wet ground and water darken and shine a little.
            colour *= 1.0 - 0.08 * u_OsvChuva * mask.g;
            colour += 0.05 * u_OsvChuva * mask.b;
        }
    }
    gl_FragColor = vec4(colour, map.a) * u_Opacity;
}

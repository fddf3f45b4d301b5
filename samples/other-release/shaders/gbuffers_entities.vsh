#version 120

// VORDEL Shader Pack, later release.

// Mobs, item frames and dropped items.

uniform vec4 entityColor;

varying vec4 color;
varying vec2 texcoord;
varying vec2 lightmapCoord;
varying vec3 normal;

void main() {
	texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).st;
	lightmapCoord = (gl_TextureMatrix[1] * gl_MultiTexCoord1).st;
	color = mix(gl_Color, vec4(entityColor.rgb, 1.0), entityColor.a);
	normal = normalize(gl_NormalMatrix * gl_Normal);

	gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}

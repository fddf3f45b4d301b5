#version 120

// VORDEL Shader Pack, later release.

// Lit particles and other textured geometry that takes light maps.

varying vec4 color;
varying vec2 texcoord;
varying vec2 lightmapCoord;

void main() {
	texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).st;
	lightmapCoord = (gl_TextureMatrix[1] * gl_MultiTexCoord1).st;
	color = gl_Color;

	gl_Position = ftransform();
	gl_FogFragCoord = gl_Position.z;
}

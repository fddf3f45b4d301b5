#version 120

// VORDEL Shader Pack, later release.

// Unlit textured geometry: particles, the world border.

varying vec4 color;
varying vec2 texcoord;

void main() {
	texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).st;
	color = gl_Color;

	gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
	gl_FogFragCoord = gl_Position.z;
}

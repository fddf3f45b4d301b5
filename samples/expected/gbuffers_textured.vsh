//Shaders Converted to 3D Vision by Tavrin & Brenwick
#version 120
uniform float g_depth;
uniform float g_eye;
uniform float g_eye_separation;
uniform float g_convergence;


// Unlit textured geometry: particles, the world border.

varying vec4 color;
varying vec2 texcoord;

void main() {
	texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).st;
	color = gl_Color;

	gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);

	gl_FogFragCoord = gl_Position.z;
}

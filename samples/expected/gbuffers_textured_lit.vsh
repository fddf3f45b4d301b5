//Shaders Converted to 3D Vision by Tavrin & Brenwick
#version 120
uniform float g_depth;
uniform float g_eye;
uniform float g_eye_separation;
uniform float g_convergence;


// Lit particles and other textured geometry that takes light maps.

varying vec4 color;
varying vec2 texcoord;
varying vec2 lmcoord;

void main() {
	texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).st;
	lmcoord = (gl_TextureMatrix[1] * gl_MultiTexCoord1).st;
	color = gl_Color;

	gl_Position = ftransform();
gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);

	gl_FogFragCoord = gl_Position.z;
}

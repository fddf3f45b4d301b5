//Shaders Converted to 3D Vision by Tavrin & Brenwick
#version 120
uniform float g_depth;
uniform float g_eye;
uniform float g_eye_separation;
uniform float g_convergence;


// The held item; a narrower field of view keeps it from stretching.

uniform float handFov;

varying vec4 color;
varying vec2 texcoord;
varying vec2 lmcoord;
varying vec3 normal;

void main() {
	texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).st;
	lmcoord = (gl_TextureMatrix[1] * gl_MultiTexCoord1).st;
	color = gl_Color;
	normal = normalize(gl_NormalMatrix * gl_Normal);

	if (handFov > 0.0) {
		vec4 position = gl_ModelViewMatrix * gl_Vertex;
		position.xy *= handFov;
		gl_Position = gl_ProjectionMatrix * position;
gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);

	} else {
		gl_Position = ftransform();
gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);

	}
}

//Shaders Converted to 3D Vision by Tavrin & Brenwick
#version 120
uniform float g_depth;
uniform float g_eye;
uniform float g_eye_separation;
uniform float g_convergence;


// Sky dome and stars.

varying vec4 color;
varying vec3 viewPosition;

void main() {
	color = gl_Color;
	viewPosition = (gl_ModelViewMatrix * gl_Vertex).xyz;

	//gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);

	gl_Position = ftransform();
gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);

	gl_FogFragCoord = length(viewPosition);
}

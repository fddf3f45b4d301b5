#version 120

// VORDEL Shader Pack, later release.

// Sky dome and stars.

varying vec4 color;
varying vec3 viewPosition;

void main() {
	color = gl_Color;
	viewPosition = (gl_ModelViewMatrix * gl_Vertex).xyz;

	//gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
	gl_Position = ftransform();
	gl_FogFragCoord = length(viewPosition);
}
